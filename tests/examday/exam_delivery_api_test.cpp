// An exam seat's own paper over the terminal routes: the session payload's items and the answer
// sheet's delivered items are the seat's delivery, stored on first use and the same on every
// later request; seats of one session are shuffled apart; a pool-random paper draws each seat's
// own items from the question pool; and the answer key (standard answers, blank answers, rubric
// details, explanations) reaches an exam terminal only through its review, once the session's
// explanations are published; after the exam has ended, the seat's last exam serves the review to
// the terminal at that seat.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kAnswers[] = "/api/v1/device/exam-answers";
constexpr char kReview[] = "/api/v1/device/exam-answers/review";

// The keys that carry the answer key anywhere in a paper.
const std::set<std::string> kKeyMembers = {"standard_answer", "answer", "rubric_detail",
                                           "explanation_segments"};

// The answer-key members found anywhere in `v`, as "path.key".
void FindAnswerKey(const json& v, const std::string& path, std::vector<std::string>& found) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (kKeyMembers.count(it.key()) > 0) found.push_back(path + "." + it.key());
      FindAnswerKey(it.value(), path + "." + it.key(), found);
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      FindAnswerKey(v[i], path + "[" + std::to_string(i) + "]", found);
  }
}
std::vector<std::string> AnswerKeyIn(const json& items) {
  std::vector<std::string> found;
  FindAnswerKey(items, "", found);
  return found;
}

std::vector<int64_t> ItemIDs(const json& items) {
  std::vector<int64_t> ids;
  for (const auto& it : items) ids.push_back(it["id"].get<int64_t>());
  return ids;
}

class ExamDeliveryApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer(); }
  void SetUp() override {
    DeleteRows({"session_exam_answers", "session_events", "session_devices",
                "exam_slot_group_sessions", "exam_candidates", "exam_slots", "exam_groups",
                "exam_tasks", "sessions", "question_pool_items", "question_bank_items",
                "question_banks", "client_devices", "seats", "labs"});
    const Classroom room = MakeClassroom(
        {.name = "考场一", .seat_nos = {"01", "02"}, .prefix = "deliv", .type = "exam"});
    session_ = room.session;
    devices_ = room.devices;
    seats_ = room.seats;
    // The exam of the session: its task, room group and slot, a candidate verified at each seat.
    const int64_t task =
        Id("INSERT INTO exam_tasks (name, subject, status) VALUES"
           " ('期末实验考', 'physics', 'active') RETURNING id");
    const int64_t group = Db().QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES"
                                  " ($1, $2) RETURNING id",
                                  task, room.lab)[0]
                              .as<int64_t>();
    Db().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, 1, $3)",
        task, group, session_);
    for (size_t i = 0; i < devices_.size(); ++i) {
      const std::string seat_no = i == 0 ? "01" : "02";
      const int64_t cand = Db().QueryRow(
                                   "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                                   " name, student_no, seat_no) VALUES ($1, $2, $3, $3, $4)"
                                   " RETURNING id",
                                   task, group, "考生" + seat_no, seat_no)[0]
                               .as<int64_t>();
      Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2", cand,
                devices_[i]);
    }
  }

  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // A paper of the session with the given composition rules.
  int64_t Paper(const std::string& rules) const {
    const int64_t bank = Db().QueryRow(
                                 "INSERT INTO question_banks (name, subject, status,"
                                 " compose_rules) VALUES ('考卷', 'physics', 'enabled',"
                                 " $1::jsonb) RETURNING id",
                                 rules)[0]
                             .as<int64_t>();
    Db().Exec("UPDATE sessions SET question_bank_id = $1 WHERE id = $2", bank, session_);
    return bank;
  }
  static int64_t Item(int64_t bank, int sort, const json& body,
                      const std::string& scoring_points = "[]") {
    return Db()
        .QueryRow(
            "INSERT INTO question_bank_items (bank_id, title, body_json, scoring_points,"
            " sort_order) VALUES ($1, $2, $3::jsonb, $4::jsonb, $5) RETURNING id",
            bank, "题" + std::to_string(sort), body.dump(), scoring_points, sort)[0]
        .as<int64_t>();
  }
  // A body of one multiple-choice question of six options whose key is o1, with an explanation.
  static json Choice(const std::string& type = "multi_choice") {
    return {
        {"card_questions",
         json::array(
             {{{"id", "q1"},
               {"type", type},
               {"title", "选择"},
               {"options", json::array({"甲", "乙", "丙", "丁", "戊", "己"})},
               {"standard_answer", type == "multi_choice" ? json::array({"o1"}) : json("o1")},
               {"explanation_segments", json::array({{{"type", "text"}, {"text", "解析"}}})}}})}};
  }
  static json Payload(const std::string& device) {
    HttpResult r = Srv().Get("/api/v1/device/session", TerminalHeaders(device));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  static json Sheet(const std::string& device) {
    HttpResult r = Get(kAnswers, TerminalHeaders(device));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  // The session's explanations as a publication stamped before publishing waited for the end of
  // the exam left them (the API refuses a running exam's, see below): the review of a running
  // session reads the stamp alone.
  void StampedExplanations() const {
    Db().Exec("UPDATE sessions SET exam_explanations_published_at = now() WHERE id = $1", session_);
  }
  // The delivery as stored with the seat's answer sheet.
  json Stored(int64_t seat) const {
    pg::Row r = Db().QueryRow(
        "SELECT delivered_items_json::text FROM session_exam_answers"
        " WHERE session_id = $1 AND seat_id = $2",
        session_, seat);
    return json::parse(r[0].as<std::string>());
  }

  int64_t session_ = 0;
  std::vector<std::string> devices_;
  std::vector<int64_t> seats_;
};

TEST_F(ExamDeliveryApi, EachSeatKeepsItsOwnShuffledPaper) {
  const int64_t bank = Paper(R"({"shuffle_item_order": true, "shuffle_option_order": true})");
  std::vector<int64_t> paper_ids;
  for (int i = 1; i <= 8; ++i) paper_ids.push_back(Item(bank, i, Choice()));

  const json first = Payload(devices_[0])["question_items"];
  const json other = Payload(devices_[1])["question_items"];
  const std::vector<int64_t> a = ItemIDs(first);
  const std::vector<int64_t> b = ItemIDs(other);
  ASSERT_EQ(a.size(), 8u);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::set<int64_t>(a.begin(), a.end()),
            std::set<int64_t>(paper_ids.begin(), paper_ids.end()));
  EXPECT_EQ(std::set<int64_t>(b.begin(), b.end()),
            std::set<int64_t>(paper_ids.begin(), paper_ids.end()));
  // Options move, each keeping its identifier with its text.
  bool moved = false;
  for (const auto& item : first) {
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> order;
    for (const auto& o : item["body_json"]["card_questions"][0]["options"]) {
      seen.insert({o["id"].get<std::string>(), o["text"].get<std::string>()});
      order.push_back(o["id"].get<std::string>());
    }
    EXPECT_EQ(
        seen,
        (std::set<std::pair<std::string, std::string>>{
            {"o1", "甲"}, {"o2", "乙"}, {"o3", "丙"}, {"o4", "丁"}, {"o5", "戊"}, {"o6", "己"}}));
    moved = moved || order != std::vector<std::string>{"o1", "o2", "o3", "o4", "o5", "o6"};
  }
  EXPECT_TRUE(moved);

  // The first delivery is stored with the seat's draft sheet and stays: on later polls, in the
  // sheet the terminal reads, after a draft save, and after the paper itself changed.
  EXPECT_EQ(ItemIDs(Stored(seats_[0])), a);
  const json sheet = Sheet(devices_[0]);
  EXPECT_EQ(sheet["status"], "draft");
  EXPECT_EQ(ItemIDs(sheet["item"]["delivered_items_json"]), a);
  HttpResult r = Put(kAnswers, {{"answers", json::object()}}, TerminalHeaders(devices_[0]));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ItemIDs(r.Json()["delivered_items_json"]), a);
  Db().Exec("DELETE FROM question_bank_items WHERE id = $1", paper_ids[0]);
  Item(bank, 9, Choice());
  EXPECT_EQ(Payload(devices_[0])["question_items"], first);
  EXPECT_EQ(ItemIDs(Stored(seats_[0])), a);
}

TEST_F(ExamDeliveryApi, FixedPaperIsDeliveredInItsOrder) {
  const int64_t bank = Paper("{}");
  const int64_t one = Item(bank, 1, Choice());
  const int64_t two = Item(bank, 2, Choice());
  for (const std::string& d : devices_) {
    EXPECT_EQ(ItemIDs(Payload(d)["question_items"]), (std::vector<int64_t>{one, two}));
  }
  EXPECT_EQ(ItemIDs(Stored(seats_[1])), (std::vector<int64_t>{one, two}));
}

TEST_F(ExamDeliveryApi, AnswerKeyReachesTheTerminalOnlyThroughTheReview) {
  const int64_t bank = Paper("{}");
  const json fill = {
      {"title_segments", json::array({{{"type", "text"}, {"text", "填空"}},
                                      {{"type", "blank"}, {"id", "t1"}, {"answer", "题干"}}})},
      {"card_questions",
       json::array(
           {{{"id", "q1"},
             {"type", "fill_blank"},
             {"title", "读数"},
             {"stem_segments", json::array({{{"type", "blank"}, {"id", "b1"}, {"answer", "5"}}})},
             {"explanation_segments", json::array({{{"type", "text"}, {"text", "刻度"}}})}}})}};
  const int64_t choice = Item(bank, 1, Choice("single_choice"));
  const int64_t blank = Item(
      bank, 2, fill, R"([{"id":"p1","title":"读数","max_score":2,"rubric_detail":"看清刻度"}])");
  const auto h = TerminalHeaders(devices_[0]);
  const std::string c = std::to_string(choice), b = std::to_string(blank);
  const json answers = {{c + ":q1", "o2"}, {b + ":q1", "5"}};

  // Every reply a terminal gets before its review: the session payload, the sheet read, a draft
  // save and the submit (explanations not yet published).
  const json payload = Payload(devices_[0]);
  ASSERT_EQ(payload["question_items"].size(), 2u);
  EXPECT_EQ(AnswerKeyIn(payload["question_items"]), std::vector<std::string>{});
  EXPECT_EQ(payload["question_items"][1]["scoring_points"],
            json::parse(R"([{"id":"p1","title":"读数","max_score":2}])"));
  EXPECT_EQ(payload["question_items"][1]["body_json"]["card_questions"][0]["stem_segments"],
            json::parse(R"([{"type":"blank","id":"b1"}])"));
  EXPECT_EQ(AnswerKeyIn(Sheet(devices_[0])["item"]["delivered_items_json"]),
            std::vector<std::string>{});
  HttpResult r = Put(kAnswers, {{"answers", answers}}, h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(AnswerKeyIn(r.Json()["delivered_items_json"]), std::vector<std::string>{});
  EXPECT_EQ(Err(Get(kReview, h)), "explanations not published");
  r = Post(std::string(kAnswers) + "/submit", {{"answers", answers}}, h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "submitted");
  EXPECT_EQ(AnswerKeyIn(r.Json()["delivered_items_json"]), std::vector<std::string>{});
  // The stored copy keeps the whole key: marking and the review read it.
  EXPECT_EQ(AnswerKeyIn(Stored(seats_[0])).size(), 6u) << Stored(seats_[0]).dump();
  EXPECT_EQ(Err(Get(kReview, h)), "explanations not published");

  // Nor can the key be published while the exam runs.
  r = Post(LessonPath(session_, "/publish-exam-explanations"), json::object());
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam still running");
  EXPECT_EQ(Err(Get(kReview, h)), "explanations not published");

  StampedExplanations();
  // The review: the totals of the whole sheet, the wrong choice with its key and explanation;
  // the right blank is not shown.
  r = Get(kReview, h);
  ASSERT_EQ(r.status, 200) << r.body;
  const json review = r.Json()["review"];
  EXPECT_EQ(review["published"], true);
  EXPECT_EQ(review["total_objective"], 2);
  EXPECT_EQ(review["correct_count"], 1);
  ASSERT_EQ(review["questions"].size(), 1u);
  EXPECT_EQ(review["questions"][0]["key"], c + ":q1");
  EXPECT_EQ(review["questions"][0]["standard_answer"], "o1");
  EXPECT_EQ(review["questions"][0]["user_answer"], "o2");
  EXPECT_EQ(review["questions"][0]["correct"], false);
  EXPECT_EQ(review["questions"][0]["explanation_segments"][0]["text"], "解析");
  // Once the review is open the sheet's delivered items are whole again; the payload's items
  // never carry the key.
  EXPECT_EQ(AnswerKeyIn(Sheet(devices_[0])["item"]["delivered_items_json"]).size(), 6u);
  EXPECT_EQ(AnswerKeyIn(Payload(devices_[0])["question_items"]), std::vector<std::string>{});

  // The other seat: no sheet, then a draft; neither has a review. Its sheet keeps the key hidden.
  const auto h2 = TerminalHeaders(devices_[1]);
  r = Get(kReview, h2);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "no exam answer");
  r = Put(kAnswers, {{"answers", answers}}, h2);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(AnswerKeyIn(r.Json()["delivered_items_json"]), std::vector<std::string>{});
  r = Get(kReview, h2);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "exam answer not submitted");
}

TEST_F(ExamDeliveryApi, ASeatWhoseCandidateLoggedOutStillReadsAndReviews) {
  const int64_t bank = Paper("{}");
  const std::string item = std::to_string(Item(bank, 1, Choice("single_choice")));
  const auto h = TerminalHeaders(devices_[0]);
  const json body = {{"answers", {{item + ":q1", "o3"}}}};
  ASSERT_EQ(Post(std::string(kAnswers) + "/submit", body, h).status, 200);
  StampedExplanations();
  Db().Exec("UPDATE session_devices SET verified_candidate_id = NULL WHERE device_id = $1",
            devices_[0]);

  // Saving and submitting need the verified candidate; reading and the review do not.
  for (const auto& [method, path] : {std::pair{"PUT", std::string(kAnswers)},
                                     std::pair{"POST", std::string(kAnswers) + "/submit"}}) {
    SCOPED_TRACE(path);
    HttpResult r = Send(method, path, body, h);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "candidate verification required");
  }
  EXPECT_EQ(Sheet(devices_[0])["status"], "submitted");
  HttpResult r = Get(kReview, h);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.Json()["review"]["questions"].size(), 1u);
  EXPECT_EQ(r.Json()["review"]["questions"][0]["user_answer"], "o3");
}

TEST_F(ExamDeliveryApi, TheSeatsLastExamServesItsReviewOnceEndedAndPublished) {
  const int64_t bank = Paper("{}");
  const std::string item = std::to_string(Item(bank, 1, Choice("single_choice")));
  const auto h = TerminalHeaders(devices_[0]);
  ASSERT_EQ(
      Post(std::string(kAnswers) + "/submit", {{"answers", {{item + ":q1", "o2"}}}}, h).status,
      200);
  const auto refused = [](const HttpResult& r) { return std::to_string(r.status) + " " + Err(r); };

  // Running: nothing is published yet, nor can it be.
  EXPECT_EQ(refused(Get(kReview, h)), "403 explanations not published");
  EXPECT_EQ(Post(LessonPath(session_, "/publish-exam-explanations"), json::object()).status, 409);

  // Ended: the terminal has no running session; its seat's last exam answers, unpublished first.
  HttpResult r = Post(LessonPath(session_, "/end"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(refused(Get(kReview, h)), "403 explanations not published");
  r = Post(LessonPath(session_, "/publish-exam-explanations"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  r = Get(kReview, h);
  ASSERT_EQ(r.status, 200) << r.body;
  const json review = r.Json()["review"];
  EXPECT_EQ(review["published"], true);
  ASSERT_EQ(review["questions"].size(), 1u) << r.body;
  EXPECT_EQ(review["questions"][0]["user_answer"], "o2");
  EXPECT_EQ(review["questions"][0]["standard_answer"], "o1");
  EXPECT_EQ(review["questions"][0]["explanation_segments"][0]["text"], "解析");

  // Only the seat's own sheet, only at that seat, and only while no later exam is due there.
  struct Case {
    std::string name;
    std::string device;
    std::function<void()> arrange;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the other seat handed nothing in", devices_[1], [] {}, "404 no exam answer"},
      {"the terminal now sits at the other seat", devices_[0],
       [&] {
         Db().Exec("UPDATE client_devices SET seat_id = $1 WHERE device_id = $2", seats_[1],
                   devices_[0]);
       },
       "404 no active session"},
      // A check-in for the room's next exam gives the seat's terminal its row before the start.
      {"the seat's next exam is still pending", devices_[0],
       [&] {
         Db().Exec("UPDATE client_devices SET seat_id = $1 WHERE device_id = $2", seats_[0],
                   devices_[0]);
         const int64_t next =
             Id("INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes)"
                " SELECT lab_id, 'exam', 'pending', '补考', 30 FROM sessions WHERE id = " +
                std::to_string(session_) + " RETURNING id");
         Db().Exec(
             "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
             " VALUES ($1, $2, $3, '01', 'idle')",
             next, devices_[0], seats_[0]);
       },
       "404 no active session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(refused(Get(kReview, TerminalHeaders(c.device))), c.want);
  }
}

TEST_F(ExamDeliveryApi, PoolRandomPaperDrawsEachSeatsItemsFromThePool) {
  std::set<int64_t> pool;
  for (int i = 1; i <= 6; ++i) {
    const json body = Choice("single_choice");
    pool.insert(Db().QueryRow("INSERT INTO question_pool_items (subject, question_type, title,"
                              " body_json, status, difficulty_preset) VALUES ('physics',"
                              " 'single_choice', $1, $2::jsonb, 'enabled', 0.5) RETURNING id",
                              "池题" + std::to_string(i), body.dump())[0]
                    .as<int64_t>());
  }
  const int64_t bank =
      Paper(R"({"delivery_mode": "pool_random", "target_difficulty": 0.5,)"
            R"( "type_quotas": [{"question_type": "single_choice", "count": 3}]})");
  Item(bank, 1, Choice());  // the paper's own item is not what a pool-random seat receives

  for (size_t seat = 0; seat < devices_.size(); ++seat) {
    SCOPED_TRACE(devices_[seat]);
    const json items = Payload(devices_[seat])["question_items"];
    ASSERT_EQ(items.size(), 3u) << items.dump();
    std::set<int64_t> drawn;
    for (size_t i = 0; i < items.size(); ++i) {
      const int64_t id = items[i]["id"];
      EXPECT_LT(id, 0);
      EXPECT_EQ(pool.count(-id), 1u);
      drawn.insert(id);
      EXPECT_EQ(items[i]["bank_id"], bank);
      EXPECT_EQ(items[i]["sort_order"], static_cast<int>(i) + 1);
    }
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(AnswerKeyIn(items), std::vector<std::string>{});
    // Stored once, with the key, and delivered again as stored.
    EXPECT_EQ(ItemIDs(Stored(seats_[seat])), ItemIDs(items));
    EXPECT_EQ(AnswerKeyIn(Stored(seats_[seat])).size(), 6u);
    Db().Exec("UPDATE question_pool_items SET status = 'disabled'");
    EXPECT_EQ(Payload(devices_[seat])["question_items"], items);
    Db().Exec("UPDATE question_pool_items SET status = 'enabled'");
  }
}

}  // namespace
}  // namespace orvella::testing
