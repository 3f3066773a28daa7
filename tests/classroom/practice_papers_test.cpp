// Practice papers at terminals over HTTP (the list, one paper, a draft authored for a teacher)
// and the seat's paper in the active-session payload: delivery stored once per seat, explanations
// removed, options shuffled per seat.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture shared by the tests. The room and its two terminals are made once for the suite, while
// papers, sessions and exam tasks are cleared before each test and built by that test. The helpers
// write rows straight to the database, so a test can set up a state no request produces, then
// check it through the HTTP answers.
class PracticePapers : public ServerSuite {
 protected:
  // Runs once, before the first test. Two seats are needed because several tests compare what one
  // seat gets with what the other gets.
  static void SetUpTestSuite() {
    StartServer();
    const Classroom room = MakeClassroom({.name = "练习室",
                                          .seat_nos = {"01", "02"},
                                          .prefix = "practice",
                                          .experiment = std::nullopt,
                                          .status = ""});
    lab_ = room.lab;
    device_ = room.devices[0];
    device2_ = room.devices[1];
    // A valid login with too low a role: CreateRefusals uses it to tell the 403 for a role from
    // the 401 for a wrong password.
    SeedStaff("practice_viewer", "viewer");
  }
  // Rows holding another table's ids are listed before that table, for example items, sessions and
  // tasks before question_banks. Tests rely on the empty tables: some count whole tables or read a
  // single row without a WHERE.
  void SetUp() override {
    DeleteRows({"question_difficulty_stats", "session_events", "session_exam_answers",
                "session_devices", "sessions", "exam_tasks", "question_bank_equipment",
                "question_bank_items", "question_banks"});
  }
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // Defaults give a physics paper with no grade and no shuffling. The rules are passed as JSON
  // text and cast by the database, so malformed text fails the insert.
  static int64_t Bank(const std::string& name, const std::string& status,
                      const std::string& grade = "", const std::string& rules = "{}",
                      const std::string& subject = "physics") {
    return Db()
        .QueryRow(
            "INSERT INTO question_banks (name, status, grade_level, compose_rules, subject)"
            " VALUES ($1, $2, $3, $4::jsonb, $5) RETURNING id",
            name, status, grade, rules, subject)[0]
        .as<int64_t>();
  }
  // The sort number also ends the title, so sort 2 gives 题2. Tests count from 1, and one later
  // deletes by sort_order > 1 to leave a single item.
  static void Item(int64_t bank, int sort, const json& body) {
    Db().Exec(
        "INSERT INTO question_bank_items (bank_id, title, body_json, sort_order)"
        " VALUES ($1, $2, $3::jsonb, $4)",
        bank, "题" + std::to_string(sort), body.dump(), sort);
  }
  // The options are plain strings here, but delivered options carry ids, o1 for 甲 up to o6 for 己.
  // The standard answer names an option by that id, so shuffling does not change which one is
  // right. The explanation is there for tests to see whether it is removed.
  static json Choice(const std::string& id) {
    return {{"id", id},
            {"type", "multi_choice"},
            {"options", json::array({"甲", "乙", "丙", "丁", "戊", "己"})},
            {"standard_answer", json::array({"o1"})},
            {"explanation_segments", json::array({{{"type", "text"}, {"text", "解析"}}})}};
  }
  // Read as text, so callers turn it back into a number with std::stoll before binding it to a
  // query.
  static std::string SeatID(const std::string& device) {
    return Db()
        .QueryRow("SELECT seat_id::text FROM client_devices WHERE device_id = $1", device)[0]
        .as<std::string>();
  }
  // A running lesson of the room with both terminals taking part, written straight: a paper
  // and its practice's start but no experiment, which no start writes.
  static int64_t Lesson(std::optional<int64_t> bank, bool practice_started) {
    // The CASE has no ELSE, so practice_started = false stores NULL: the session has its paper but
    // practice has not begun. Tests start it later by updating that column.
    const int64_t s = Db().QueryRow(
                              "INSERT INTO sessions (lab_id, session_type, status, title,"
                              " question_bank_id, classroom_practice_started_at)"
                              " VALUES ($1, 'lesson', 'running', '练习', $2,"
                              " CASE WHEN $3 THEN now() END) RETURNING id",
                              lab_, bank, practice_started)[0]
                          .as<int64_t>();
    for (const std::string& d : {device_, device2_}) {
      // The seat is copied from client_devices, so the lesson uses the same seat as the terminal's
      // registration. A device id without a row there would insert nothing and raise no error.
      Db().Exec(
          "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
          " SELECT $1, device_id, seat_id, '', 'running' FROM client_devices"
          " WHERE device_id = $2",
          s, d);
    }
    return s;
  }
  static json Session(const std::string& device) {
    // EXPECT is used because ASSERT needs a function returning void. After a wrong status the
    // parse still runs, and it throws if the body is not JSON.
    HttpResult r = Get("/api/v1/device/session", TerminalHeaders(device));
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body);
  }
  // Keeps the order of delivery, which the shuffle tests compare. Sorting here would hide a
  // changed order.
  static std::vector<int64_t> ItemIDs(const json& items) {
    std::vector<int64_t> out;
    for (const auto& it : items) out.push_back(it["id"].get<int64_t>());
    return out;
  }
  // Joins the option ids of all items into one string, so two deliveries compare with a single
  // check. Two unshuffled items of three options would give o1o2o3o1o2o3.
  static std::string OptionOrder(const json& items) {
    std::string out;
    for (const auto& it : items) {
      // Reads only the first card question of an item. The item must have one, since indexing a
      // const json by a missing key is undefined, so papers built from title_segments cannot be
      // passed here.
      for (const auto& o : it["body_json"]["card_questions"][0]["options"])
        out += o["id"].get<std::string>();
    }
    return out;
  }
  // The smallest body that create accepts. The spaces around the name are deliberate: the create
  // test expects 力学练习 back without them.
  static json CreateBody() {
    return {{"teacher_username", "suite_teacher"},
            {"teacher_password", kSeedPassword},
            {"name", " 力学练习 "}};
  }

  // Static because SetUpTestSuite is static and gtest makes a new fixture object for each test;
  // plain members would be lost between tests.
  static inline int64_t lab_ = 0;
  static inline std::string device_, device2_;
};

TEST_F(PracticePapers, ListsEnabledPapersPagedInMemory) {
  // Three enabled papers of one grade and one of another make the total of 4 below. The draft and
  // the disabled paper share the larger grade, so a grade filter that ignored status would return
  // 5 instead of 3.
  for (int i = 0; i < 3; ++i) Bank("初二卷" + std::to_string(i), "enabled", "初二");
  Bank("初一卷", "enabled", "初一");
  Bank("草稿", "draft", "初二");
  Bank("停用", "disabled", "初二");
  const auto h = TerminalHeaders(device_);
  // total counts the matches before paging and count the items on the returned page. page and
  // page_size are the values the server settled on, which can differ from those in the query.
  struct Case {
    std::string query;
    int64_t total;
    size_t count;
    int page, page_size;
  };
  // Out-of-range input is corrected, not refused: page_size 100 becomes 48, page 0 becomes 1, and
  // x or -3 fall back to 1 and 12. Page 2 of size 3 holds the one paper left of four. Page 5 is
  // past the end and stays 5 with no items. No paper matches chemistry because Bank defaults to
  // physics.
  for (const Case& c : std::vector<Case>{{"", 4, 4, 1, 12},
                                         {"?page_size=100", 4, 4, 1, 48},
                                         {"?page=0&page_size=2", 4, 2, 1, 2},
                                         {"?page=2&page_size=3", 4, 1, 2, 3},
                                         {"?page=5", 4, 0, 5, 12},
                                         {"?page=x&page_size=-3", 4, 4, 1, 12},
                                         {"?grade_level=%E5%88%9D%E4%BA%8C", 3, 3, 1, 12},
                                         {"?q=%E5%88%9D%E4%B8%80", 1, 1, 1, 12},
                                         {"?subject=chemistry", 0, 0, 1, 12}}) {
    HttpResult r = Get("/api/v1/device/practice-papers" + c.query, h);
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    const json j = json::parse(r.body);
    EXPECT_EQ(j["total"], c.total) << c.query;
    EXPECT_EQ(j["items"].size(), c.count) << c.query;
    EXPECT_EQ(j["page"], c.page) << c.query;
    EXPECT_EQ(j["page_size"], c.page_size) << c.query;
  }
  const json card =
      json::parse(Get("/api/v1/device/practice-papers?q=%E5%88%9D%E4%B8%80", h).body)["items"][0];
  EXPECT_EQ(card["name"], "初一卷");
  // List cards leave this key out, while the detail answer carries it as null.
  EXPECT_FALSE(card.contains("experiment_id"));
  // A dot would mean fractional seconds, so this pins the time to whole seconds.
  EXPECT_EQ(card["updated_at"].get<std::string>().find('.'), std::string::npos);

  // The guard: the list and detail answer unknown terminals and bad tokens with 401.
  EXPECT_EQ(Err(Get("/api/v1/device/practice-papers", {})), "missing device credentials");
  HttpResult bad = Get("/api/v1/device/practice-papers",
                       {{"X-Device-ID", device_}, {"Authorization", "Bearer wrong"}});
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(Err(bad), "invalid_token");
  HttpResult unknown = Get("/api/v1/device/practice-papers/1",
                           {{"X-Device-ID", "nobody"}, {"Authorization", "Bearer x"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(Err(unknown), "not_registered");
}

TEST_F(PracticePapers, OpensOnlyEnabledPapersWithoutExplanations) {
  const int64_t draft = Bank("草稿", "draft");
  const int64_t bank = Bank("光学", "enabled", "", R"({"shuffle_option_order": true})", "biology");
  Db().Exec("UPDATE question_banks SET eyepiece_enabled = true WHERE id = $1", bank);
  // The question id q1 repeats in each item, so it identifies a question only together with its
  // item.
  for (int i = 1; i <= 3; ++i) Item(bank, i, {{"card_questions", json::array({Choice("q1")})}});
  const auto h = TerminalHeaders(device_);
  // A draft gives the same 404 as an id that does not exist; only an id that is not a number gives
  // 400.
  EXPECT_EQ(Get("/api/v1/device/practice-papers/" + std::to_string(draft), h).status, 404);
  EXPECT_EQ(Err(Get("/api/v1/device/practice-papers/999999", h)), "not found");
  HttpResult bad = Get("/api/v1/device/practice-papers/abc", h);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Err(bad), "invalid id");

  HttpResult r = Get("/api/v1/device/practice-papers/" + std::to_string(bank), h);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = json::parse(r.body);
  EXPECT_EQ(j["item_count"], 3);
  EXPECT_TRUE(j["experiment_id"].is_null());
  EXPECT_EQ(j["status"], "enabled");
  EXPECT_EQ(j["question_bank"]["id"], bank);
  // The start time belongs to a lesson, and this paper is opened outside one. In the session
  // payload the same block does carry it.
  EXPECT_FALSE(j["question_bank"].contains("classroom_practice_started_at"));
  EXPECT_EQ(j["eyepiece_enabled"], true);
  EXPECT_FALSE(j.contains("question_bank_equipment"));
  ASSERT_EQ(j["question_items"].size(), 3u);
  const json q = j["question_items"][0]["body_json"]["card_questions"][0];
  EXPECT_FALSE(q.contains("explanation_segments"));
  // Only the explanations are removed; the standard answer stays in what the terminal receives.
  EXPECT_EQ(q["standard_answer"], json::array({"o1"}));
  // Every terminal sees the same order (session 0, seat 0); nothing is stored.
  const json again = json::parse(
      Get("/api/v1/device/practice-papers/" + std::to_string(bank), TerminalHeaders(device2_))
          .body);
  EXPECT_EQ(OptionOrder(again["question_items"]), OptionOrder(j["question_items"]));
  // The unshuffled string for three items of six options. The check fails only if all three items
  // keep their original order.
  EXPECT_NE(OptionOrder(j["question_items"]), "o1o2o3o4o5o6o1o2o3o4o5o6o1o2o3o4o5o6");
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_exam_answers")[0].as<int64_t>(), 0);
}

// A paper of an exam task that is not finished yet (its own bank, a task paper, a candidate's
// drawn paper, a seat-plan paper) is neither listed nor opened on terminals until the task ends.
TEST_F(PracticePapers, HidesPapersOfExamTasksNotFinished) {
  // The papers are inserted in the order declared, so their ids rise in that order. The sorted
  // comparison after the task ends depends on it.
  const int64_t own = Bank("任务卷", "enabled"), paper = Bank("备选卷", "enabled"),
                drawn = Bank("抽签卷", "enabled"), planned = Bank("座位卷", "enabled"),
                free = Bank("自由卷", "enabled");
  // The task itself names only the first paper. The next three are tied to it through one other
  // table each, so missing any of those links would show that paper in the list.
  const int64_t task = Db().QueryRow(
                               "INSERT INTO exam_tasks (name, question_bank_id, status)"
                               " VALUES ('期末实验考', $1, 'in_progress') RETURNING id",
                               own)[0]
                           .as<int64_t>();
  const int64_t group = Db().QueryRow(
                                "INSERT INTO exam_groups (exam_task_id, name) VALUES ($1,"
                                " '一组') RETURNING id",
                                task)[0]
                            .as<int64_t>();
  Db().Exec("INSERT INTO exam_task_papers (exam_task_id, question_bank_id) VALUES ($1, $2)", task,
            paper);
  Db().Exec(
      "INSERT INTO exam_candidates (exam_task_id, name, question_bank_id)"
      " VALUES ($1, '张三', $2)",
      task, drawn);
  Db().Exec(
      "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
      " question_bank_id) VALUES ($1, $2, '01', $3)",
      task, group, planned);
  const auto h = TerminalHeaders(device_);
  auto listed = [&] {
    std::vector<int64_t> ids;
    const json j = json::parse(Get("/api/v1/device/practice-papers", h).body);
    for (const json& b : j["items"]) ids.push_back(b["id"]);
    // Sorted because this test checks which papers are listed, not in what order.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto open = [&](int64_t id) {
    return Get("/api/v1/device/practice-papers/" + std::to_string(id), h);
  };
  EXPECT_EQ(listed(), std::vector<int64_t>{free});
  for (int64_t id : {own, paper, drawn, planned}) {
    HttpResult r = open(id);
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(Err(r), "not found") << id;
  }
  EXPECT_EQ(open(free).status, 200);

  // Only the status changes and the linking rows stay, so the papers become visible because the
  // task has ended, not because they were detached.
  Db().Exec("UPDATE exam_tasks SET status = 'finished' WHERE id = $1", task);
  EXPECT_EQ(listed(), (std::vector<int64_t>{own, paper, drawn, planned, free}));
  for (int64_t id : {own, paper, drawn, planned}) EXPECT_EQ(open(id).status, 200) << id;
}

TEST_F(PracticePapers, CreatesADraftForATeacher) {
  const auto h = TerminalHeaders(device_);
  const std::string path = "/api/v1/device/practice-papers";
  json body = CreateBody();
  body["subject"] = "chemistry";
  // Asked for but answered as false, because the subject is chemistry; the biology paper further
  // down keeps it.
  body["eyepiece_enabled"] = true;
  // Zero and negative settings are replaced by defaults, not refused: 0 becomes a pass score of
  // 60, 0 minutes becomes 90 and -1 becomes 15.
  body["pass_score"] = 0;
  body["exam_duration_minutes"] = 0;
  body["record_duration_minutes"] = -1;
  // The empty object shows the default of each item column read below. The second item's
  // sort_order of 7 keeps it behind the first, which gets 1.
  body["items"] = json::array({json::object(),
                               {{"title", "称量"},
                                {"sort_order", 7},
                                {"body_json", {{"card_questions", json::array({Choice("q1")})}}}}});
  HttpResult r = Post(path, body, h);
  ASSERT_EQ(r.status, 201) << r.body;
  const json j = json::parse(r.body);
  EXPECT_EQ(j["name"], "力学练习");
  EXPECT_EQ(j["eyepiece_enabled"], false);
  EXPECT_EQ(j["pass_score"], 60);
  EXPECT_EQ(j["exam_duration_minutes"], 90);
  EXPECT_EQ(j["record_duration_minutes"], 15);
  EXPECT_EQ(j["status"], "draft");
  EXPECT_EQ(j["item_count"], 2);
  EXPECT_TRUE(j["experiment_id"].is_null());
  EXPECT_EQ(j["teacher_id"], teacher_id_);
  // The lowest sort_order selects the item sent as an empty object, so the values checked here
  // come from the server.
  pg::Row item = Db().QueryRow(
      "SELECT question_type, title, body_json::text, answer_card_type, scoring_points::text,"
      " sort_order FROM question_bank_items WHERE bank_id = $1 ORDER BY sort_order LIMIT 1",
      j["id"].get<int64_t>());
  EXPECT_EQ(item[0].as<std::string>(), "practical");
  EXPECT_EQ(item[1].as<std::string>(), "考题");
  EXPECT_EQ(item[2].as<std::string>(), "{}");
  EXPECT_EQ(item[3].as<std::string>(), "image");
  EXPECT_EQ(item[4].as<std::string>(), "[]");
  EXPECT_EQ(item[5].as<int>(), 1);
  // The author is the teacher whose login is in the body; the terminal's own credentials only
  // admit the request.
  EXPECT_EQ(Db().QueryRow("SELECT created_by FROM question_banks WHERE id = $1",
                          j["id"].get<int64_t>())[0]
                .as<int64_t>(),
            teacher_id_);
  // A draft is not listed until staff enable it.
  EXPECT_EQ(json::parse(Get(path, h).body)["total"], 0);

  body = CreateBody();
  // The padded subject must be trimmed before it is compared, or the eyepiece flag would be
  // dropped as it was for chemistry.
  body["subject"] = " biology ";
  body["eyepiece_enabled"] = true;
  body["custom_equipment"] = json::array({{{"name", "显微镜"}, {"quantity", 0}}});
  r = Post(path, body, h);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(json::parse(r.body)["eyepiece_enabled"], true);
  // No filter on the paper is needed, since SetUp emptied question_bank_equipment. The requested
  // quantity of 0 is stored as 1.
  EXPECT_EQ(Db().QueryRow("SELECT quantity FROM question_bank_equipment e JOIN lab_equipment l"
                          " ON l.id = e.equipment_id WHERE l.name = '显微镜'")[0]
                .as<int>(),
            1);
}

TEST_F(PracticePapers, CreateRefusals) {
  const auto h = TerminalHeaders(device_);
  const std::string path = "/api/v1/device/practice-papers";
  // The patch is laid over a valid body, so each case has one wrong field and the error can only
  // come from that field.
  struct Case {
    json patch;
    int status;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{{"teacher_username", "  "}}, 400, "请输入教师用户名和密码"},
           {{{"teacher_password", "wrong-password"}}, 401, "教师账号或密码不正确"},
           {{{"teacher_username", "practice_viewer"}}, 403, "需要教师或管理员账号才能提交落库"},
           {{{"name", " \u3000 "}}, 400, "请填写试卷名称"}}) {
    json body = CreateBody();
    body.update(c.patch);
    HttpResult r = Post(path, body, h);
    EXPECT_EQ(r.status, c.status) << c.patch.dump() << r.body;
    EXPECT_EQ(Err(r), c.error) << c.patch.dump();
  }
  // A missing name and items that are not an array are refused with 400, as a blank name is.
  json body = CreateBody();
  body.erase("name");
  EXPECT_EQ(Post(path, body, h).status, 400);
  body = CreateBody();
  body["items"] = "many";
  EXPECT_EQ(Post(path, body, h).status, 400);
  // Create answers every refused terminal with 403.
  HttpResult unknown =
      Post(path, CreateBody(), {{"X-Device-ID", "nobody"}, {"Authorization", "Bearer x"}});
  EXPECT_EQ(unknown.status, 403);
  EXPECT_EQ(Err(unknown), "not_registered");
  body = CreateBody();
  // The device id may come in the body instead of the X-Device-ID header; the token is still read
  // from the Authorization header.
  body["device_id"] = device_;
  HttpResult by_body = Post(path, body, {{"Authorization", "Bearer tok-" + device_}});
  EXPECT_EQ(by_body.status, 201) << by_body.body;
  EXPECT_EQ(Err(Post(path, CreateBody(), {})), "missing device credentials");
  // Only the request with the device id in its body succeeded, so one row proves that the refused
  // ones stored nothing.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_banks")[0].as<int64_t>(), 1);
}

TEST_F(PracticePapers, LessonSeatGetsItsPaperOnceClassroomPracticeStarted) {
  const int64_t bank = Bank("课堂练习", "enabled", "",
                            R"({"shuffle_item_order": true, "shuffle_option_order": true})");
  for (int i = 1; i <= 6; ++i) Item(bank, i, {{"card_questions", json::array({Choice("q1")})}});
  // The session already names its paper, so the keys missing below are withheld because practice
  // has not started.
  int64_t session = Lesson(bank, false);
  json p = Session(device_);
  EXPECT_FALSE(p.contains("question_bank"));
  EXPECT_FALSE(p.contains("question_items"));
  EXPECT_FALSE(p.contains("exam_answer_status"));

  // The time has an offset and half a second to test the conversion: 01:02:03.5 at +08:00 is
  // 17:02:03.5 UTC on the day before. The payload keeps the fraction.
  Db().Exec(
      "UPDATE sessions SET classroom_practice_started_at = '2026-12-18T01:02:03.5+08:00'"
      " WHERE id = $1",
      session);
  p = Session(device_);
  ASSERT_TRUE(p.contains("question_bank")) << p.dump();
  EXPECT_EQ(p["classroom_practice_started_at"], "2026-12-17T17:02:03.5Z");
  EXPECT_EQ(p["question_bank"]["classroom_practice_started_at"], "2026-12-17T17:02:03.5Z");
  EXPECT_EQ(p["exam_answer_status"], "draft");  // the first delivery made the seat's sheet
  // Kept to compare with the poll after the paper is edited.
  const auto first = ItemIDs(p["question_items"]);
  const std::string options = OptionOrder(p["question_items"]);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_FALSE(
      p["question_items"][0]["body_json"]["card_questions"][0].contains("explanation_segments"));
  // The stored delivery keeps the explanations.
  const std::string stored = Db().QueryRow(
                                     "SELECT delivered_items_json::text FROM session_exam_answers"
                                     " WHERE session_id = $1 AND seat_id = $2",
                                     session, std::stoll(SeatID(device_)))[0]
                                 .as<std::string>();
  // Explanations are removed from the answer to the terminal, not from the stored copy, so they
  // can still be read from the sheet.
  EXPECT_NE(stored.find("explanation_segments"), std::string::npos);

  // Edits of the paper do not reach a seat that already has its delivery.
  Db().Exec("DELETE FROM question_bank_items WHERE bank_id = $1 AND sort_order > 1", bank);
  p = Session(device_);
  EXPECT_EQ(ItemIDs(p["question_items"]), first);
  EXPECT_EQ(OptionOrder(p["question_items"]), options);
  // The other seat gets the paper as it is now.
  EXPECT_EQ(Session(device2_)["question_items"].size(), 1u);
}

// Repeated polls of a seat with its stored delivery answer the same bytes (the seat's block is
// kept between polls); a change of the paper or of the seat's sheet shows in the next poll.
TEST_F(PracticePapers, RepeatedPollsAreUnchangedAndChangesShowAtOnce) {
  const int64_t bank = Bank("轮询", "enabled");
  for (int i = 1; i <= 3; ++i) Item(bank, i, {{"card_questions", json::array({Choice("q1")})}});
  const int64_t session = Lesson(bank, true);
  auto poll = [&] {
    HttpResult r = Get("/api/v1/device/session", TerminalHeaders(device_));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  };
  // The poll that creates the delivery is compared with later ones only by its items; the byte
  // comparison starts with the second answer.
  const std::string first = poll();  // delivers and stores the seat's paper
  const std::string second = poll();
  EXPECT_EQ(poll(), second);
  EXPECT_EQ(poll(), second);
  EXPECT_EQ(json::parse(second)["question_items"], json::parse(first)["question_items"]);

  // The paper's name is read from the paper and not from the stored delivery. The change is made
  // by SQL, outside the request handlers, so a kept block must be found stale without a handler
  // announcing it.
  Db().Exec("UPDATE question_banks SET name = '轮询二' WHERE id = $1", bank);
  json p = json::parse(poll());
  EXPECT_EQ(p["question_bank"]["name"], "轮询二");

  // Replaces the stored delivery with one item having only an id and a title, so the poll must
  // also cope with an item without body_json.
  Db().Exec(
      "UPDATE session_exam_answers SET delivered_items_json ="
      " '[{\"id\": 77, \"title\": \"换题\"}]' WHERE session_id = $1 AND seat_id = $2",
      session, std::stoll(SeatID(device_)));
  p = json::parse(poll());
  ASSERT_EQ(p["question_items"].size(), 1u);
  EXPECT_EQ(p["question_items"][0]["title"], "换题");
  const std::string changed = poll();
  EXPECT_EQ(poll(), changed);
}

TEST_F(PracticePapers, SeatsGetTheirOwnStableOrder) {
  // Only the items are shuffled. Ten of them allow 3,628,800 orders, so two seats with separate
  // orders are very unlikely to match.
  const int64_t bank = Bank("乱序", "enabled", "", R"({"shuffle_item_order": true})");
  for (int i = 1; i <= 10; ++i)
    Item(bank, i, {{"title_segments", json::array({{{"type", "text"}, {"text", "x"}}})}});
  Lesson(bank, true);
  const auto a = ItemIDs(Session(device_)["question_items"]);
  const auto b = ItemIDs(Session(device2_)["question_items"]);
  ASSERT_EQ(a.size(), 10u);
  EXPECT_NE(a, b);
  // As sets the two deliveries are equal: shuffling neither drops an item nor adds one.
  EXPECT_EQ(std::set<int64_t>(a.begin(), a.end()), std::set<int64_t>(b.begin(), b.end()));
  EXPECT_EQ(ItemIDs(Session(device_)["question_items"]), a);
}

TEST_F(PracticePapers, SubmittedSheetIsCountedIntoDifficultyOnce) {
  const int64_t bank = Bank("小测", "enabled");
  Item(bank, 1,
       {{"card_questions", json::array({{{"id", "q1"},
                                         {"type", "single_choice"},
                                         {"options", json::array({"甲", "乙"})},
                                         {"standard_answer", "o1"}}})}});
  // Kept as text because answers are keyed by item id and question id; item 12 gives the key
  // 12:q1.
  const std::string item =
      std::to_string(Db().QueryRow("SELECT id FROM question_bank_items WHERE bank_id = $1", bank)[0]
                         .as<int64_t>());
  const int64_t session = Lesson(bank, false);
  const auto h = TerminalHeaders(device_);
  const std::string path = "/api/v1/device/exam-answers";
  // Before classroom practice the seat has no paper.
  HttpResult r = Put(path, {{"answers", json::object()}}, h);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "session has no question bank");
  Db().Exec("UPDATE sessions SET classroom_practice_started_at = now() WHERE id = $1", session);

  r = Get(path, h);
  ASSERT_EQ(r.status, 200) << r.body;
  // No poll or save has made a sheet for this seat yet, and reading reports that as status none,
  // not as an error.
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"item": null, "status": "none"})"));
  EXPECT_EQ(Put(path, {{"student_name", "甲"}}, h).status, 400);
  // Saves a draft with the wrong option and a number that is cut to its first four digits. The
  // draft must not reach the statistics, which later show one answer, and that one correct.
  r = Put(path, {{"answers", {{item + ":q1", "乙"}}}, {"id_last4", "123456"}}, h);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["id_last4"], "1234");

  // Answers give the option's text while the standard answer gives its id; 甲 is the first option,
  // o1, so it is correct. Submitting again still returns 200, as a terminal may repeat the
  // request.
  for (int i = 0; i < 2; ++i) {
    r = Post(path + "/submit", {{"answers", {{item + ":q1", "甲"}}}}, h);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body)["status"], "submitted");
  }
  pg::Row stat = Db().QueryRow(
      "SELECT answered_count, correct_count FROM question_difficulty_stats WHERE bank_id = $1",
      bank);
  EXPECT_EQ(stat[0].as<int>(), 1);
  EXPECT_EQ(stat[1].as<int>(), 1);
  // This flag on the sheet records that it has been counted. The second submit leaves the count at
  // 1, although both submits are logged as events.
  EXPECT_TRUE(
      Db().QueryRow("SELECT difficulty_stats_recorded FROM session_exam_answers")[0].as<bool>());
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_events WHERE session_id = $1"
                          " AND event_type = 'exam_answer_submitted'",
                          session)[0]
                .as<int64_t>(),
            2);
  // Saving is closed after submission even though submitting again is accepted. The last check
  // shows that the refused empty save did not overwrite the submitted answer.
  r = Put(path, {{"answers", json::object()}}, h);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "already submitted");
  r = Get(path, h);
  EXPECT_EQ(json::parse(r.body)["status"], "submitted");
  EXPECT_EQ(json::parse(r.body)["item"]["answers_json"]["answers"][item + ":q1"], "甲");
}

}  // namespace
}  // namespace orvella::testing
