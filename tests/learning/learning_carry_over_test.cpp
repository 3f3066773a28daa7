// A semester's learning carried into another over HTTP, and what the student then sees of it in
// the portal: one student, one class with a three-section textbook and a textbook without nodes,
// states and evidence stored in an earlier semester, one state already in the current one.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Seeds one class once for the whole suite, then checks over HTTP how the autumn semester's
// learning is carried into the spring one. SetUpTestSuite fills static ids and a student token
// that the tests share, and the fixture has no per-test reset, so what one test writes the next
// one sees. The tests therefore depend on gtest's declaration order: refusals count exactly one
// spring state, the self view expects two evidence entries, and the copying test, which adds a
// state and evidence, comes last.
class LearningCarryOver : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    const LearningRows rows = SeedLearningRows(s.Db().Pool(), 1);
    class_ = rows.klass;
    student_row_ = rows.students[0];
    book_ = rows.textbook;
    first_ = rows.sections[0];
    second_ = rows.sections[1];
    // A textbook that gets no sections: its node count is 0, and the self view must still list it,
    // with rates of 0 and an empty state array instead of a division by zero.
    empty_book_ = s.Db()
                      .Pool()
                      .QueryRow(
                          "INSERT INTO curriculum_textbooks (code, name)"
                          " VALUES ('blank', '') RETURNING id")[0]
                      .as<int64_t>();
    // The tests read the seeded textbook as books[0] and this one as books[1], so its sort order
    // has to keep it second.
    s.Db().Pool().Exec(
        "INSERT INTO class_textbook_assignments (org_class_id, textbook_id, sort_order)"
        " VALUES ($1, $2, 1)",
        class_, empty_book_);
    // Inserted without is_current, so a self view that names no semester does not land here; tests
    // that want this semester pass its id.
    autumn_ = s.Db()
                  .Pool()
                  .QueryRow(
                      "INSERT INTO school_semesters (name, start_date, end_date)"
                      " VALUES ('秋季', '2026-09-01', '2027-01-20') RETURNING id")[0]
                  .as<int64_t>();
    // The current semester.
    spring_ = s.Db()
                  .Pool()
                  .QueryRow(
                      "INSERT INTO school_semesters (name, start_date, end_date, is_current)"
                      " VALUES ('春季', '2027-02-20', '2027-07-10', true) RETURNING id")[0]
                  .as<int64_t>();
    // Every state stored here has the source "manual". A "system" source in a later view therefore
    // marks a state that was carried over or filled in for a section without a row.
    auto state = [&](int64_t semester, int64_t node, const std::string& status) {
      s.Db().Pool().Exec(
          "INSERT INTO student_learning_states (org_class_id, org_student_id, textbook_id,"
          " semester_id, node_type, node_id, status, score, remark, source)"
          " VALUES ($1, $2, $3, $4, 'section', $5, $6, 90, '课堂表现', 'manual')",
          class_, student_row_, book_, semester, node, status);
    };
    // Two of the three sections get an autumn state and the third gets none, which gives the
    // coverage of 2/3 and mastery of 1/3 expected below.
    state(autumn_, first_, "mastered");
    state(autumn_, second_, "learning");
    // It sits on the same section as the mastered autumn row, so a carry-over has one state to
    // skip and one to copy: states_copied is 1, not 2.
    state(spring_, first_, "learning");  // the new semester's own state stays
    // An empty optional is stored as a null semester_id. Both evidence rows hang on the first
    // section and differ in semester, title and time.
    auto evidence = [&](std::optional<int64_t> semester, const std::string& title,
                        const std::string& at) {
      s.Db().Pool().Exec(
          "INSERT INTO learning_evidence_events (org_class_id, org_student_id, textbook_id,"
          " semester_id, node_type, node_id, evidence_type, title, score, occurred_at)"
          " VALUES ($1, $2, $3, $4, 'section', $5, 'manual', $6, 80, $7::timestamptz)",
          class_, student_row_, book_, semester, first_, title, at);
    };
    // Later than the row below, which fixes the newest-first order the views are checked against.
    evidence(autumn_, "秋季测验", "2026-10-01T08:00:00Z");
    evidence(std::nullopt, "无学期记录", "2026-08-01T08:00:00Z");

    // A card number the portal's login accepts.
    const std::string id_card = "110105200801011238";
    // Both the plain and the normalized column are set, so they agree whichever one the login
    // compares.
    s.Db().Pool().Exec(
        "UPDATE student_identities SET id_card_no = $2, id_card_no_norm = $2 WHERE id = $1",
        rows.identities[0], id_card);
    json login =
        s.PostJSON("/api/v1/student-auth/login", {{"id_card_no", id_card}, {"name", "学生1"}})
            .Json();
    // The default keeps an object reply without a token from throwing, so the assertion below
    // fails with the whole reply printed.
    const std::string token = login.value("token", "");
    ASSERT_FALSE(token.empty()) << login.dump();
    student_ = TestServer::Bearer(token);
  }

  // Takes text rather than an id so that the refusal cases can put "abc" or "0" in the path.
  static std::string CarryPath(const std::string& target) {
    return "/api/v1/semesters/" + target + "/learning-carry-over";
  }

  // The statuses and sources of a book's states, in curriculum order.
  static std::vector<std::string> States(const json& book) {
    std::vector<std::string> out;
    for (const json& st : book["states"]) {
      out.push_back(st["status"].get<std::string>() + "/" + st["source"].get<std::string>());
    }
    return out;
  }

  // Joins each title with its semester, or with "-" when the reply leaves semester_id out. Copies
  // share a title, so the semester is what tells them from the original.
  static std::vector<std::string> EvidenceTitles(const json& view) {
    std::vector<std::string> out;
    for (const json& ev : view["evidence"]) {
      out.push_back(ev["title"].get<std::string>() + "@" +
                    (ev.contains("semester_id") ? std::to_string(ev["semester_id"].get<int64_t>())
                                                : std::string("-")));
    }
    return out;
  }

  // Static because SetUpTestSuite runs without a fixture object and gtest builds a new object for
  // each test. They are written once there and only read afterwards.
  static inline httpclient::Headers student_;
  static inline int64_t class_ = 0, student_row_ = 0, book_ = 0, empty_book_ = 0;
  static inline int64_t first_ = 0, second_ = 0, autumn_ = 0, spring_ = 0;
};

// Sends each bad request, then counts the spring rows to show that none of them wrote a state
// before being refused.
TEST_F(LearningCarryOver, RefusalsCopyNothing) {
  const std::string autumn = std::to_string(autumn_), spring = std::to_string(spring_);
  struct Case {
    std::string target;
    json body;
    std::string error;  // empty: the decoder's own message
  };
  // Three groups: the same semester on both sides or an id that is not positive; well-formed ids
  // that match no semester; bodies whose source id is missing, 0 or text. A source of 0 falls in
  // the last group, while -3 gets as far as the id check.
  const std::vector<Case> cases = {
      {autumn, {{"from_semester_id", autumn_}}, "invalid semester ids"},
      {"abc", {{"from_semester_id", autumn_}}, "invalid semester ids"},
      {"0", {{"from_semester_id", autumn_}}, "invalid semester ids"},
      {spring, {{"from_semester_id", -3}}, "invalid semester ids"},
      {spring, {{"from_semester_id", 987654}}, "semester not found"},
      {"987654", {{"from_semester_id", autumn_}}, "semester not found"},
      {spring, json::object(), ""},
      {spring, {{"from_semester_id", 0}}, ""},
      {spring, {{"from_semester_id", "one"}}, ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Post(CarryPath(c.target), c.body);
    EXPECT_EQ(r.status, 400) << c.target << " " << c.body.dump() << " " << r.body;
    // For these cases the wording is left open: a 400 with some non-empty error is enough.
    if (c.error.empty()) {
      EXPECT_FALSE(r.Json().value("error", "").empty()) << r.body;
    } else {
      EXPECT_EQ(r.Json(), json({{"error", c.error}})) << c.target << " " << c.body.dump();
    }
  }
  // The one row is the spring state from the setup; a carry-over that had gone through would make
  // it 2.
  EXPECT_EQ(Srv()
                .Db()
                .Pool()
                .QueryRow("SELECT COUNT(*) FROM student_learning_states WHERE semester_id = $1",
                          spring_)[0]
                .as<int64_t>(),
            1);
  // Only administrators carry learning over.
  EXPECT_EQ(Post(CarryPath(spring), {{"from_semester_id", autumn_}}, student_).status, 403);
}

TEST_F(LearningCarryOver, SelfViewOfAnEarlierSemester) {
  HttpResult r =
      Get("/api/v1/student/me/learning?semester_id=" + std::to_string(autumn_), student_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json view = r.Json();
  EXPECT_EQ(view["semester_id"], autumn_);
  ASSERT_EQ(view["books"].size(), 2u) << r.body;
  const json& book = view["books"][0];
  EXPECT_EQ(book["org_class_id"], class_);
  EXPECT_EQ(book["grade"], "");
  EXPECT_EQ(book["org_student_id"], student_row_);
  EXPECT_EQ(book["textbook_id"], book_);
  EXPECT_EQ(book["textbook_name"], "物理九年级");
  EXPECT_EQ(book["subject_code"], "physics");
  // Counts the textbook's sections, not the stored states, of which autumn has two.
  EXPECT_EQ(book["node_count"], 3);
  EXPECT_EQ(book["mastered"], 1);
  // Both rates divide by the 3 sections: two have a state, so 2/3 are covered, and one is
  // mastered, so 1/3.
  EXPECT_DOUBLE_EQ(book["coverage_rate"].get<double>(), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(book["mastery_rate"].get<double>(), 1.0 / 3.0);
  // The third section has no row in the table; the view fills it in as not started.
  EXPECT_EQ(States(book),
            (std::vector<std::string>{"mastered/manual", "learning/manual", "not_started/system"}));
  EXPECT_EQ(book["states"][0]["node_title"], "电功率");
  EXPECT_EQ(book["states"][0]["unit_title"], "第十八章 电功率");

  // The textbook without sections, here to pin the zero and empty values.
  const json& blank = view["books"][1];
  EXPECT_EQ(blank["textbook_name"], "未命名教材");
  EXPECT_EQ(blank["subject_code"], "");
  EXPECT_EQ(blank["node_count"], 0);
  EXPECT_EQ(blank["coverage_rate"], 0);
  EXPECT_EQ(blank["mastery_rate"], 0);
  EXPECT_EQ(blank["states"], json::array());

  // Evidence of every semester, newest first.
  EXPECT_EQ(EvidenceTitles(view),
            (std::vector<std::string>{"秋季测验@" + std::to_string(autumn_), "无学期记录@-"}));
  EXPECT_EQ(Get("/api/v1/student/me/learning?semester_id=x", student_).Json(),
            json({{"error", "invalid semester_id"}}));
}

TEST_F(LearningCarryOver, StatesAndEvidenceReachTheNewSemester) {
  const std::string path = CarryPath(std::to_string(spring_));
  // Copying evidence has to be asked for; the call further down without the flag reports 0 copied.
  HttpResult r = Post(path, {{"from_semester_id", autumn_}, {"copy_evidence", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text through ordered_json, which pins the order of the keys; plain json would sort
  // them by name. The one evidence copied is the autumn quiz, as the other row belongs to no
  // semester.
  EXPECT_EQ(r.body, nlohmann::ordered_json({{"from_semester_id", autumn_},
                                            {"to_semester_id", spring_},
                                            {"states_copied", 1},
                                            {"evidence_copied", 1}})
                        .dump());

  // The current semester: its own "learning" kept over the earlier "mastered", the other state
  // carried with source "system".
  r = Get("/api/v1/student/me/learning", student_);
  ASSERT_EQ(r.status, 200) << r.body;
  json view = r.Json();
  EXPECT_EQ(view["semester_id"], spring_);
  ASSERT_EQ(view["books"].size(), 2u) << r.body;
  EXPECT_EQ(States(view["books"][0]),
            (std::vector<std::string>{"learning/manual", "learning/system", "not_started/system"}));
  // Would be 1 if the autumn "mastered" had replaced the spring "learning" on the first section.
  EXPECT_EQ(view["books"][0]["mastered"], 0);
  // Remark and score travel with the carried state; its source is what changes.
  EXPECT_EQ(view["books"][0]["states"][1]["remark"], "课堂表现");
  EXPECT_EQ(view["books"][0]["states"][1]["score"], 90);

  // Again without evidence: nothing new. Again with it: one more copy of the evidence.
  r = Post(path, {{"from_semester_id", autumn_}});
  EXPECT_EQ(r.Json(), json({{"from_semester_id", autumn_},
                            {"to_semester_id", spring_},
                            {"states_copied", 0},
                            {"evidence_copied", 0}}));
  r = Post(path, {{"from_semester_id", autumn_}, {"copy_evidence", true}});
  // States that are already there are skipped, but evidence is not matched against earlier copies,
  // so each call with the flag adds another one.
  EXPECT_EQ(r.Json()["states_copied"], 0);
  EXPECT_EQ(r.Json()["evidence_copied"], 1);

  view = Get("/api/v1/student/me/learning", student_).Json();
  const std::string autumn = std::to_string(autumn_), spring = std::to_string(spring_);
  std::vector<std::string> titles = EvidenceTitles(view);
  // The autumn original, its two copies and the row without a semester.
  ASSERT_EQ(titles.size(), 4u) << view.dump();
  EXPECT_EQ(titles[3], "无学期记录@-");  // never copied
  // The order among the three quiz entries is not relied on, so they are sorted as text before
  // comparing. The fourth, checked just above, stays out of the sort.
  std::sort(titles.begin(), titles.begin() + 3);
  EXPECT_EQ(
      std::vector<std::string>(titles.begin(), titles.begin() + 3),
      (std::vector<std::string>{"秋季测验@" + autumn, "秋季测验@" + spring, "秋季测验@" + spring}));
  // The earlier semester is untouched.
  EXPECT_EQ(Srv()
                .Db()
                .Pool()
                .QueryRow("SELECT COUNT(*) FROM student_learning_states WHERE semester_id = $1"
                          " AND source = 'manual'",
                          autumn_)[0]
                .as<int64_t>(),
            2);
}

}  // namespace
}  // namespace orvella::testing
