// School stages, grades and semesters over HTTP, against a running server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The suite's administrator and teacher, and a viewer and an exam clerk of its own.
class StagesAPI : public ServerSuite {
 public:
  // The server comes first because the accounts are seeded into it. The tests below share it, so
  // one that switches a stage off or creates semesters has to undo that before it ends.
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("viewer1", "viewer");
    exam_staff_ = SeedStaff("exam1", "exam_staff");
  }

 protected:
  // A call without a body.
  static HttpResult Call(const std::string& method, const std::string& path,
                         const httpclient::Headers& who = admin_) {
    return Srv().Do(method, path, "", who);
  }
  // Keeps the order of the reply, so comparing the result with a vector checks the sorting as well
  // as the membership.
  static std::vector<std::string> Codes(const HttpResult& r) {
    std::vector<std::string> out;
    const json body = r.Json();
    for (const auto& it : body["items"]) out.push_back(it["code"]);
    return out;
  }
  // Creates a semester and returns its ID.
  static int64_t Create(const std::string& name, const std::string& start, const std::string& end,
                        bool current) {
    HttpResult r = Post(
        "/api/v1/semesters",
        json{{"name", name}, {"start_date", start}, {"end_date", end}, {"is_current", current}});
    // A function that returns a value cannot use the ASSERT macros, so a failed creation is
    // recorded here and the test goes on with ID 0.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // The IDs of the current semesters, as listed.
  static std::vector<int64_t> Current() {
    // A list and not a single ID, so that no current semester and two of them both show up as a
    // mismatch in the caller's comparison.
    std::vector<int64_t> out;
    const json body = Get("/api/v1/semesters").Json();
    for (const auto& s : body["items"]) {
      if (s["is_current"].get<bool>()) out.push_back(s["id"]);
    }
    return out;
  }

  static inline httpclient::Headers viewer_, exam_staff_;
};

// An empty header set gets 401; a signed-in role without the right gets 403. The calls carry no
// body, so the 403 for POST and PUT on semesters also shows that the role is checked before the
// body, which would otherwise answer 400.
TEST_F(StagesAPI, Guards) {
  const httpclient::Headers none;
  struct Case {
    const char* method;
    const char* path;
    const httpclient::Headers* who;
    int status;
  } cases[] = {
      {"GET", "/api/v1/school-stages", &none, 401},
      {"GET", "/api/v1/school-stages", &exam_staff_, 200},
      {"GET", "/api/v1/school-grades", &viewer_, 200},
      {"GET", "/api/v1/school-stages/manage", &teacher_, 403},
      {"GET", "/api/v1/school-grades/manage", &teacher_, 403},
      {"DELETE", "/api/v1/school-stages/junior", &teacher_, 403},
      {"POST", "/api/v1/school-grades/g1/enable", &viewer_, 403},
      {"GET", "/api/v1/semesters", &viewer_, 200},
      {"GET", "/api/v1/semesters", &teacher_, 200},
      {"GET", "/api/v1/semesters", &exam_staff_, 403},
      {"POST", "/api/v1/semesters", &teacher_, 403},
      {"PUT", "/api/v1/semesters/1", &viewer_, 403},
      {"POST", "/api/v1/semesters/1/set-current", &teacher_, 403},
      {"DELETE", "/api/v1/semesters/1", &teacher_, 403},
  };
  for (const auto& c : cases) {
    HttpResult r = Call(c.method, c.path, *c.who);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
  }
}

// Relies on a catalogue of twelve enabled grades in three stages and puts it back through the
// first two rows of the table below.
TEST_F(StagesAPI, StagesAndGradesSwitchOffAndOn) {
  for (int i = 0; i < 2; ++i) {  // disabling twice answers the row both times
    HttpResult r = Delete("/api/v1/school-stages/junior");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              R"({"code":"junior","name":"初中","sort_order":20,"enabled":false,"remark":""})");
  }
  HttpResult off = Delete("/api/v1/school-grades/g1");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.body, R"({"code":"g1","name":"一年级","stage_code":"primary","stage_name":"小学",)"
                      R"("sort_order":10,"enabled":false,"remark":""})");

  EXPECT_EQ(Codes(Get("/api/v1/school-stages", teacher_)),
            (std::vector<std::string>{"primary", "senior"}));
  EXPECT_EQ(Codes(Get("/api/v1/school-stages/manage")),
            (std::vector<std::string>{"primary", "junior", "senior"}));
  // Of twelve grades g1 is missing by its own flag and g7 to g9 by their stage, which leaves
  // eight. The order is by school year and not by text, where g10 would come before g2.
  const std::vector<std::string> visible = {"g2", "g3", "g4", "g5", "g6", "g10", "g11", "g12"};
  EXPECT_EQ(Codes(Get("/api/v1/school-grades", teacher_)), visible);
  EXPECT_EQ(Codes(Get("/api/v1/school-grades?stage=%20", teacher_)), visible);
  EXPECT_EQ(Get("/api/v1/school-grades?stage=junior").body, R"({"items":[]})");
  EXPECT_EQ(Get("/api/v1/school-grades?stage=nowhere").body, R"({"items":[]})");
  json junior = Get("/api/v1/school-grades/manage?stage=junior").Json()["items"];
  ASSERT_EQ(junior.size(), 3u);
  EXPECT_TRUE(junior[0]["enabled"].get<bool>());  // the grade keeps its own flag
  EXPECT_EQ(junior[0]["stage_name"], "初中");

  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"POST", "/api/v1/school-stages/%20junior%20/enable", 200},  // trimmed
      {"POST", "/api/v1/school-grades/%20g1/enable", 200},
      {"POST", "/api/v1/school-stages/JUNIOR/enable", 404},  // case counts
      {"DELETE", "/api/v1/school-stages/nowhere", 404},
      {"DELETE", "/api/v1/school-grades/G1", 404},
      {"POST", "/api/v1/school-grades/nowhere/enable", 404},
  };
  for (const auto& c : cases) {
    HttpResult r = Call(c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body;
    if (c.status == 404) {
      EXPECT_EQ(Err(r), "not found") << c.path;
    } else {
      EXPECT_TRUE(r.Json()["enabled"].get<bool>()) << c.path;
    }
  }
  // g1 is back through its own row and the three junior grades through their stage: 8 + 1 + 3 =
  // 12.
  EXPECT_EQ(Codes(Get("/api/v1/school-grades")).size(), 12u);
}

TEST_F(StagesAPI, SemesterBodiesAreChecked) {
  // 2025-02-30 has the right shape but is no calendar day, and 2026/01/31 has the wrong
  // separators; both are refused. An end equal to the start is allowed, while one day earlier,
  // 2025-08-31 against 2025-09-01, is not.
  struct Case {
    json body;
    std::string error;  // "" for success
  } cases[] = {
      {{{"start_date", "2025-09-01"}, {"end_date", "2026-01-31"}}, "'name'"},
      {{{"name", ""}, {"start_date", "2025-09-01"}, {"end_date", "2026-01-31"}}, "'name'"},
      {{{"name", "x"}, {"end_date", "2026-01-31"}}, "'start_date'"},
      {{{"name", "x"}, {"start_date", "2025-02-30"}, {"end_date", "2026-01-31"}},
       "invalid start_date"},
      {{{"name", "x"}, {"start_date", "2025-09-01"}, {"end_date", "2026/01/31"}},
       "invalid end_date"},
      {{{"name", "x"}, {"start_date", "2025-09-01"}, {"end_date", "2025-08-31"}},
       "end_date before start_date"},
      {{{"name", "same day"}, {"start_date", "2025-09-01"}, {"end_date", "2025-09-01"}}, ""},
  };
  for (const auto& c : cases) {
    for (const char* method : {"POST", "PUT"}) {
      // Each body is sent with both methods. The PUT aims at a semester that does not exist, so a
      // 400 there proves that the body is checked before the lookup.
      std::string path =
          std::string(method) == "POST" ? "/api/v1/semesters" : "/api/v1/semesters/424242";
      HttpResult r = Send(method, path, c.body);
      if (c.error.empty()) {
        // A valid body reaches the store: created, or no such semester to update.
        EXPECT_EQ(r.status, std::string(method) == "POST" ? 200 : 404) << r.body;
        // Removes the created semester at once, because the lifecycle test compares the whole list
        // and would fail on a leftover.
        if (r.status == 200) Delete("/api/v1/semesters/" + r.Json()["id"].dump());
        continue;
      }
      EXPECT_EQ(r.status, 400) << method << " " << c.body.dump();
      EXPECT_NE(Err(r).find(c.error), std::string::npos) << method << " " << Err(r);
    }
  }
  HttpResult broken = SendRaw("POST", "/api/v1/semesters", "{not json", "application/json");
  EXPECT_EQ(broken.status, 400);
  EXPECT_FALSE(Err(broken).empty());
}

TEST_F(StagesAPI, SemesterLifecycle) {
  int64_t a = Create("2025 秋", "2025-09-01", "2026-01-31", true);
  HttpResult got = Get("/api/v1/semesters", viewer_);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, R"({"items":[{"id":)" + std::to_string(a) +
                          R"(,"name":"2025 秋","start_date":"2025-09-01T00:00:00Z",)"
                          R"("end_date":"2026-01-31T00:00:00Z","is_current":true}]})");

  int64_t b = Create("2026 春", "2026-02-20", "2026-07-10", false);
  EXPECT_EQ(Current(), std::vector<int64_t>{a});
  // Creating a semester as current takes the mark from the one that had it, so `a` loses it
  // without a call of its own.
  int64_t c = Create("2026 秋", "2026-09-01", "2027-01-31", true);
  EXPECT_EQ(Current(), std::vector<int64_t>{c});

  // Update ignores "is_current".
  HttpResult up = Put("/api/v1/semesters/" + std::to_string(b), json{{"name", "2026 春季"},
                                                                     {"start_date", "2026-02-21"},
                                                                     {"end_date", "2026-07-11"},
                                                                     {"is_current", true}});
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(up.Json()["name"], "2026 春季");
  EXPECT_EQ(up.Json()["start_date"], "2026-02-21T00:00:00Z");
  EXPECT_FALSE(up.Json()["is_current"].get<bool>());
  EXPECT_EQ(Current(), std::vector<int64_t>{c});

  HttpResult set = Call("POST", "/api/v1/semesters/" + std::to_string(b) + "/set-current");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_TRUE(set.Json()["is_current"].get<bool>());
  EXPECT_EQ(Current(), std::vector<int64_t>{b});

  // An ID that is not a number gets the same 404 as a number without a semester.
  struct Case {
    const char* method;
    std::string path;
  } missing[] = {
      {"POST", "/api/v1/semesters/987654/set-current"},
      {"POST", "/api/v1/semesters/abc/set-current"},
      {"DELETE", "/api/v1/semesters/abc"},
      {"DELETE", "/api/v1/semesters/987654"},
  };
  for (const auto& m : missing) {
    HttpResult r = Call(m.method, m.path);
    EXPECT_EQ(r.status, 404) << m.path;
    EXPECT_EQ(Err(r), "not found") << m.path;
  }
  EXPECT_EQ(Current(), std::vector<int64_t>{b});  // failed moves leave the mark

  HttpResult del = Delete("/api/v1/semesters/" + std::to_string(b));
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, R"({"ok":true})");
  // No other semester is promoted when the current one is deleted.
  EXPECT_TRUE(Current().empty());
  for (int64_t id : {a, c}) Delete("/api/v1/semesters/" + std::to_string(id));
}

// Many administrators making different semesters current at once: every call succeeds and one
// semester ends up current.
TEST_F(StagesAPI, ConcurrentSetCurrent) {
  constexpr int kThreads = 8;
  // Created as not current, so the one mark at the end must come from the racing calls.
  std::vector<int64_t> ids;
  for (int i = 0; i < kThreads; ++i) {
    ids.push_back(Create("s" + std::to_string(i), "2030-01-01", "2030-06-30", false));
  }
  // Sized before the threads start, with one slot per call: thread 2 writes slots 6, 7 and 8. No
  // two threads share a slot and the vector does not grow, so no lock is needed.
  std::vector<int> statuses(kThreads * 3, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while threads run; the rest is shared by reference
    // and outlives them through the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        // Thread 7 asks for semesters 7, 0 and 1. Each semester is wanted by three threads, so the
        // calls compete.
        statuses[t * 3 + i] =
            Call("POST",
                 "/api/v1/semesters/" + std::to_string(ids[(t + i) % kThreads]) + "/set-current")
                .status;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  // Which semester wins depends on timing, so only the number is checked: 0 would mean a lost
  // mark, 2 a pair of calls that did not exclude each other.
  EXPECT_EQ(Current().size(), 1u);
  for (int64_t id : ids) Delete("/api/v1/semesters/" + std::to_string(id));
}

}  // namespace
}  // namespace orvella::testing
