// Seat plans of room groups over HTTP: who may read and write, the replacement's checks and
// result, generation from the room's seats, deleting one seat, the planning guard of each change,
// and the task's seat-plan CSV: template, import (header recognition, row messages, candidates
// put on their seats, replacement) and export.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Compared by equality with the error of each 409 in the status test, so a change to the server's
// wording has to be repeated here.
constexpr const char* kSeatPlanGuard = "exam task cannot be modified in current status";
constexpr const char* kSeatPlanCsvType = "text/csv";

// The server, the database and the staff logins are shared by the whole suite. Only the rows
// listed in SetUp are renewed between tests, so a test must not count on a particular id or on
// rows left by another test.
class ExamSeatPlanApi : public ServerSuite {
 protected:
  // Runs once for the suite, and the server has to be up before staff can be seeded. The small CSV
  // limit lets the upload test cross it with a body of 4097 bytes, one more than allowed.
  static void SetUpTestSuite() {
    StartServer({.extra_yaml = "upload:\n  csv_max_bytes: 4096\n"});
    exam_staff_ = SeedStaff("sp_exam_staff", "exam_staff");
    proctor_ = SeedStaff("sp_proctor", "proctor");
    grader_ = SeedStaff("sp_grader", "grader");
  }
  // Rows that hold ids of other tables are listed before the tables they point at, for example
  // plans and candidates before groups, and groups before tasks. Staff accounts are left out
  // because they are seeded once per suite. Two table-driven tests also call this directly to get
  // a clean state for each case.
  void SetUp() override {
    DeleteRows({"exam_group_seat_plans", "exam_candidates", "exam_slots", "exam_task_papers",
                "exam_groups", "exam_tasks", "question_banks", "seats", "labs"});
  }

  // Goes through the API, so the task starts in whatever status the server gives a new one. A
  // failed creation is recorded by EXPECT and returns 0, because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  static int64_t NewTask() {
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "化学实验考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A room whose seats are numbered 01 to `seats`, as rooms store them.
  static int64_t Room(int seats) {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ('化学实验室') RETURNING id")[0]
            .as<int64_t>();
    // lpad turns 1 into "01" and leaves 12 as "12". It would also cut 100 down to "10", so `seats`
    // has to stay below 100. With 0 the series is empty and the room has no seats, which the
    // generate test uses.
    Db().Exec(
        "INSERT INTO seats (lab_id, seat_no) SELECT $1, lpad(g::text, 2, '0')"
        " FROM generate_series(1, $2) g",
        lab, seats);
    return lab;
  }
  // Without a lab the key is left out of the body altogether, which gives a group with no room.
  // The default sort_order of 0 is enough unless a test depends on the order of groups.
  static int64_t NewGroup(int64_t task, const std::string& name, std::optional<int64_t> lab,
                          int sort_order = 0) {
    json body = {{"name", name}, {"sort_order", sort_order}};
    if (lab) body["lab_id"] = *lab;
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A paper of the task: a bank with its paper number.
  static int64_t Paper(int64_t task, const std::string& name, const std::string& paper_no) {
    const int64_t bank = Db().QueryRow(
                                 "INSERT INTO question_banks (name, paper_no) VALUES ($1, $2)"
                                 " RETURNING id",
                                 name, paper_no)[0]
                             .as<int64_t>();
    // Linking the bank to the task is what makes its paper number usable in plans. A bank inserted
    // without this row is refused by the replacement. Nothing here stops two papers of one task
    // from sharing a number, and the import test relies on that.
    Db().Exec(
        "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id)"
        " VALUES ($1, 'chemistry', $2)",
        task, bank);
    return bank;
  }
  // Written straight to the table, so the seat is not checked against the room or the plans. The
  // student number is bound once as $4 and used for the name too. An empty `slot` is stored as
  // NULL.
  static int64_t Candidate(int64_t task, int64_t group, const std::string& student_no,
                           const std::string& seat_no = "", std::optional<int64_t> slot = {},
                           int draw_order = 0) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id,"
            " student_no, name, seat_no, draw_order) VALUES ($1, $2, $3, $4, $4, $5,"
            " $6) RETURNING id",
            task, group, slot, student_no, seat_no, draw_order)[0]
        .as<int64_t>();
  }
  // Inserts a new slot on each call and returns its id; it does not look up an existing one.
  static int64_t SlotOf(int64_t task, int64_t group, int slot_no) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no)"
            " VALUES ($1, $2, $3) RETURNING id",
            task, group, slot_no)[0]
        .as<int64_t>();
  }
  // Sets the status by SQL, so a test can reach "active" or "finished" without meeting whatever
  // the API asks for on the way there.
  static void SetStatus(int64_t task, const std::string& status) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  // The group's plans as "seat:paper_no:remark", by seat.
  static std::vector<std::string> Plans(int64_t group) {
    std::vector<std::string> out;
    // The LEFT JOIN keeps plans without a paper, which show "-" in the middle, as in "01:-:". An
    // inner join would drop them and make a kept plan look deleted. Seat numbers sort as text,
    // which matches their numeric order because they have two digits.
    for (const auto& r : Db().Query("SELECT p.seat_no, COALESCE(b.paper_no, '-'), p.remark"
                                    " FROM exam_group_seat_plans p LEFT JOIN question_banks b"
                                    " ON b.id = p.question_bank_id WHERE p.exam_group_id = $1"
                                    " ORDER BY p.seat_no",
                                    group)) {
      out.push_back(r[0].as<std::string>() + ":" + r[1].as<std::string>() + ":" +
                    r[2].as<std::string>());
    }
    return out;
  }
  // A candidate's seat and paper as "seat:bank" ("-" for no bank).
  static std::string CandidateSeat(int64_t candidate) {
    // A candidate with neither seat nor paper reads as ":-", since the seat is an empty string and
    // only the bank is replaced by "-".
    const pg::Row r = Db().QueryRow(
        "SELECT seat_no, COALESCE(question_bank_id::text, '-') FROM exam_candidates WHERE id = $1",
        candidate);
    return r[0].as<std::string>() + ":" + r[1].as<std::string>();
  }
  // `rest` is appended as it stands, so it needs its own leading slash, as in "/generate".
  static std::string SeatPlansPath(int64_t group, const std::string& rest = "") {
    return ItemPath("exam-groups", group, "/seat-plans" + rest);
  }
  // Sends the CSV as the raw request body. Without `replace` the rows are added to the existing
  // plans; with it they take the place of the plans of the groups the file names.
  static HttpResult Import(int64_t task, const std::string& csv, bool replace = false,
                           const httpclient::Headers& as = admin_) {
    return SendRaw(
        "POST", ItemPath("exam-tasks", task, "/seat-plans/import") + (replace ? "?replace=1" : ""),
        csv, kSeatPlanCsvType, as);
  }

  static inline httpclient::Headers exam_staff_, proctor_, grader_;
};

TEST_F(ExamSeatPlanApi, StaffReadManagersWrite) {
  const int64_t task = NewTask();
  const int64_t group = NewGroup(task, "A组", Room(3));
  ASSERT_EQ(Post(SeatPlansPath(group, "/generate"), json::object()).status, 200);
  // The table was emptied by SetUp and filled only by the generation above, so the lowest id
  // belongs to this group. The DELETE below needs a plan that exists, so that a refusal can only
  // come from the role.
  const int64_t plan = Db().QueryRow("SELECT min(id) FROM exam_group_seat_plans")[0].as<int64_t>();

  for (const auto* as : {&exam_staff_, &proctor_, &grader_}) {
    EXPECT_EQ(Get(SeatPlansPath(group), *as).status, 200);
    EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/seat-plans/export.csv"), *as).status, 200);
  }
  // The template is a plain GET but counts with the writes: roles that may read the plans and the
  // export are refused it.
  const struct {
    std::string method, path;
  } writes[] = {{"PUT", SeatPlansPath(group)},
                {"POST", SeatPlansPath(group, "/generate")},
                {"DELETE", ItemPath("exam-group-seat-plans", plan)},
                {"GET", ItemPath("exam-tasks", task, "/seat-plans/import/template")},
                {"POST", ItemPath("exam-tasks", task, "/seat-plans/import")}};
  for (const auto& w : writes) {
    for (const auto* as : {&proctor_, &grader_, &teacher_}) {
      SCOPED_TRACE(w.method + " " + w.path);
      // Each request carries an empty item list. For the PUT this is a valid body that would clear
      // the group, so if the role check let it through, the count of 3 plans below would fail.
      HttpResult r = Send(w.method, w.path, {{"items", json::array()}}, *as);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(Err(r), "permission denied");
    }
  }
  // Teachers are refused the list as well, unlike the three staff roles read with above.
  EXPECT_EQ(Err(Get(SeatPlansPath(group), teacher_)), "permission denied");
  EXPECT_EQ(Plans(group).size(), 3u);
  // The same body that was refused to the other roles is now accepted and clears the plans, which
  // shows that the 403 came from the role and not from the request.
  HttpResult r = Put(SeatPlansPath(group), {{"items", json::array()}}, exam_staff_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(Plans(group).empty());
}

TEST_F(ExamSeatPlanApi, ReplaceChecksEveryItemBeforeWriting) {
  const int64_t task = NewTask();
  const int64_t room = Room(30);
  const int64_t group = NewGroup(task, "A组", room);
  const int64_t roomless = NewGroup(task, "B组", std::nullopt);
  const int64_t chem_a = Paper(task, "化学A卷", "CHEM-A");
  // This bank exists but has no exam_task_papers row, so it tests that a bank must belong to the
  // task and not merely exist.
  const int64_t elsewhere = Db().QueryRow(
                                    "INSERT INTO question_banks (name, paper_no)"
                                    " VALUES ('别的卷', 'X') RETURNING id")[0]
                                .as<int64_t>();
  // One plan with a remark, "30:-:旧", has to survive each refused replacement below. Seat 30 does
  // not appear in any of the refused bodies, so a partial write would show up.
  ASSERT_EQ(Put(SeatPlansPath(group), {{"items", {{{"seat_no", "30"}, {"remark", "旧"}}}}}).status,
            200);

  // Several cases put a valid item first, such as "01" before the blank seat, to show that nothing
  // is written until the whole list has passed. Seat "7" is refused although the room has "07":
  // the replacement wants the stored form, while the CSV import accepts both. A group of 0 is a
  // marker for the path with "abc" as its id.
  const struct {
    const char* name;
    int64_t group;
    json body;
    int status;
    std::string error;  // "" when only a message is expected
  } refused[] = {
      {"items missing", group, json::object(), 400, ""},
      {"items null", group, {{"items", nullptr}}, 400, ""},
      {"items not a list", group, {{"items", "01"}}, 400, ""},
      {"an item not an object", group, {{"items", {"01"}}}, 400, ""},
      {"seat of the wrong type", group, {{"items", {{{"seat_no", 1}}}}}, 400, ""},
      {"blank seat",
       group,
       {{"items", {{{"seat_no", "01"}}, {{"seat_no", "  "}}}}},
       400,
       "seat_no is required"},
      {"repeated seat after trimming",
       group,
       {{"items", {{{"seat_no", "05"}}, {{"seat_no", " 05"}}}}},
       400,
       "duplicate seat_no \"05\""},
      {"seat not verbatim in the room",
       group,
       {{"items", {{{"seat_no", "7"}}}}},
       400,
       "seat_no \"7\" not found in group lab"},
      {"group without a room",
       roomless,
       {{"items", {{{"seat_no", "01"}}}}},
       400,
       "group has no lab assigned"},
      {"bank outside the task's papers",
       group,
       {{"items", {{{"seat_no", "01"}, {"question_bank_id", elsewhere}}}}},
       400,
       "question_bank_id not configured for this exam task"},
      {"missing group", 987654321, {{"items", json::array()}}, 404, "group not found"},
      {"group id not a number", 0, {{"items", json::array()}}, 404, "group not found"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    HttpResult r = Put(tc.group == 0 ? std::string("/api/v1/exam-groups/abc/seat-plans")
                                     : SeatPlansPath(tc.group),
                       tc.body);
    EXPECT_EQ(r.status, tc.status) << r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty());
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
    // Checked after each case and always on the first group, including the cases aimed at the
    // roomless or a missing group.
    EXPECT_EQ(Plans(group), std::vector<std::string>{"30:-:旧"});
  }

  // The items are sent as 02, 01, 10 and come back sorted by seat. The seat number is trimmed, "
  // 02 " becoming "02", but the remark keeps its spaces. A bank of 0 and a bank of null both mean
  // no paper.
  HttpResult r = Put(SeatPlansPath(group),
                     {{"items",
                       {{{"seat_no", " 02 "}, {"question_bank_id", chem_a}, {"remark", " 靠窗 "}},
                        {{"seat_no", "01"}, {"question_bank_id", 0}},
                        {{"seat_no", "10"}, {"question_bank_id", nullptr}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 3u) << items.dump();
  EXPECT_EQ(items[0]["seat_no"], "01");
  // For a plan without a paper these keys are absent, not null, so a client has to test for their
  // presence.
  EXPECT_FALSE(items[0].contains("question_bank_id"));
  EXPECT_FALSE(items[0].contains("paper_no"));
  const json expected = {{"id", items[1]["id"]},       {"exam_task_id", task},
                         {"exam_group_id", group},     {"seat_no", "02"},
                         {"question_bank_id", chem_a}, {"question_bank_name", "化学A卷"},
                         {"paper_no", "CHEM-A"},       {"remark", " 靠窗 "}};
  // This compares the complete object, so an extra or missing key fails. It cannot see key order,
  // because nlohmann::json keeps object keys sorted; that is why the raw body is searched next.
  EXPECT_EQ(items[1], expected);
  // The keys come in the record's order.
  EXPECT_NE(r.body.find("{\"id\":" + items[1]["id"].dump() + ",\"exam_task_id\":" +
                        std::to_string(task) + ",\"exam_group_id\":" + std::to_string(group) +
                        ",\"seat_no\":\"02\",\"question_bank_id\":" + std::to_string(chem_a) +
                        ",\"question_bank_name\":\"化学A卷\",\"paper_no\":\"CHEM-A\""),
            std::string::npos)
      << r.body;
  EXPECT_EQ(items[2]["seat_no"], "10");
  // Seat 30 from the start of the test is gone, so the call replaced the group's plans and did not
  // merge into them.
  EXPECT_EQ(Plans(group), (std::vector<std::string>{"01:-:", "02:CHEM-A: 靠窗 ", "10:-:"}));
  EXPECT_EQ(Get(SeatPlansPath(group), grader_).Json()["items"], items);

  // An empty list is a valid replacement that clears the group, unlike a missing or null one,
  // which gives 400.
  r = Put(SeatPlansPath(group), {{"items", json::array()}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("\"items\":[]"), std::string::npos) << r.body;
  EXPECT_TRUE(Plans(group).empty());
  // Reading a group that does not exist, or one whose id is not a number, gives 200 with an empty
  // list, while a replacement on the same paths gives 404.
  for (const std::string& path :
       {SeatPlansPath(987654321), std::string("/api/v1/exam-groups/abc/seat-plans")}) {
    HttpResult list = Get(path);
    EXPECT_EQ(list.status, 200) << path;
    EXPECT_NE(list.body.find("\"items\":[]"), std::string::npos) << list.body;
  }
}

TEST_F(ExamSeatPlanApi, GenerateAddsTheRoomsMissingSeats) {
  const int64_t task = NewTask();
  const int64_t room = Room(30);
  const int64_t group = NewGroup(task, "A组", room);
  // Seat 05 gets a plan with a remark beforehand, so an overwrite by the generation would be
  // visible.
  ASSERT_EQ(Put(SeatPlansPath(group), {{"items", {{{"seat_no", "05"}, {"remark", "留"}}}}}).status,
            200);

  HttpResult r = Post(SeatPlansPath(group, "/generate"), json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  // 30 seats less the one already planned gives 29.
  EXPECT_EQ(r.body, "{\"created\":29}");
  std::vector<std::string> plans = Plans(group);
  ASSERT_EQ(plans.size(), 30u);
  EXPECT_EQ(plans[0], "01:-:");
  EXPECT_EQ(plans[4], "05:-:留");  // the existing plan stays as it was
  // Generating can be repeated: with a plan on each seat it adds nothing and still answers
  // 200-style JSON with a count of 0. After one seat is added to the room, the next call creates
  // just that one.
  EXPECT_EQ(Post(SeatPlansPath(group, "/generate"), json::object()).Json()["created"], 0);
  Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '31')", room);
  EXPECT_EQ(Post(SeatPlansPath(group, "/generate"), json::object()).Json()["created"], 1);

  // The groups are created while this table is built, so they exist before the loop starts.
  // Room(0) gives a lab that exists but has no seats, which is answered differently from having no
  // lab.
  const struct {
    const char* name;
    std::string path;
    int status;
    std::string error;
  } refused[] = {
      {"no room", SeatPlansPath(NewGroup(task, "B组", std::nullopt), "/generate"), 400,
       "分组尚未指定实验室"},
      {"room without seats", SeatPlansPath(NewGroup(task, "C组", Room(0)), "/generate"), 400,
       "实验室还没有座位，请先在实验室管理中添加"},
      {"missing group", SeatPlansPath(987654321, "/generate"), 404, "group not found"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    HttpResult res = Post(tc.path, json::object());
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(Err(res), tc.error);
  }
}

TEST_F(ExamSeatPlanApi, DeleteOneSeat) {
  const int64_t task = NewTask();
  const int64_t group = NewGroup(task, "A组", Room(2));
  ASSERT_EQ(Post(SeatPlansPath(group, "/generate"), json::object()).status, 200);
  const int64_t first =
      Db().QueryRow("SELECT id FROM exam_group_seat_plans WHERE seat_no = '01'")[0].as<int64_t>();

  HttpResult r = Delete(ItemPath("exam-group-seat-plans", first), exam_staff_);
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(Plans(group), std::vector<std::string>{"02:-:"});
  // The first path repeats the deletion just made, so a second delete of the same plan is a 404
  // and not a silent success. An id that is not a number gives the same answer.
  for (const std::string& path : {ItemPath("exam-group-seat-plans", first),
                                  std::string("/api/v1/exam-group-seat-plans/abc")}) {
    HttpResult missing = Delete(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
}

TEST_F(ExamSeatPlanApi, EveryChangeUnderTheGuardOfEachStatus) {
  // Each of the 5 statuses is combined with each of the 5 changes, which makes 25 runs. Changes
  // are open up to "scheduled" and closed from "active" on.
  const struct {
    std::string status;
    bool allowed;
  } statuses[] = {{"draft", true},
                  {"grouping", true},
                  {"scheduled", true},
                  {"active", false},
                  {"finished", false}};
  // Each call receives all three ids and uses the one it needs. Every change has to leave
  // something other than the single plan "01:-:", or the check for allowed statuses would not
  // notice that it had worked. The import, for example, adds seat 03, and the delete leaves no
  // plans.
  const struct {
    const char* name;
    int ok_status;
    std::function<HttpResult(int64_t task, int64_t group, int64_t plan)> call;
  } changes[] = {
      {"replace", 200,
       [](int64_t, int64_t group, int64_t) {
         return Put(SeatPlansPath(group), {{"items", {{{"seat_no", "03"}}}}});
       }},
      {"generate", 200,
       [](int64_t, int64_t group, int64_t) {
         return Post(SeatPlansPath(group, "/generate"), json::object());
       }},
      {"delete", 204,
       [](int64_t, int64_t, int64_t plan) {
         return Delete(ItemPath("exam-group-seat-plans", plan));
       }},
      {"import", 200, [](int64_t task, int64_t, int64_t) { return Import(task, "A组,03\n"); }},
      {"import with replace", 200,
       [](int64_t task, int64_t, int64_t) { return Import(task, "A组,03\n", true); }},
  };
  for (const auto& st : statuses) {
    for (const auto& ch : changes) {
      SCOPED_TRACE(st.status + " " + ch.name);
      // gtest runs SetUp once per test, not per loop pass, so it is called by hand. Without it the
      // query for `plan` below, which has no condition, could pick a plan of an earlier pass.
      SetUp();
      const int64_t task = NewTask();
      const int64_t group = NewGroup(task, "A组", Room(3));
      ASSERT_EQ(Put(SeatPlansPath(group), {{"items", {{{"seat_no", "01"}}}}}).status, 200);
      const int64_t plan = Db().QueryRow("SELECT id FROM exam_group_seat_plans")[0].as<int64_t>();
      // The status changes only after the plan is in place, because the PUT above would itself be
      // refused in "active" or "finished".
      SetStatus(task, st.status);
      HttpResult r = ch.call(task, group, plan);
      if (st.allowed) {
        EXPECT_EQ(r.status, ch.ok_status) << r.body;
        EXPECT_NE(Plans(group), std::vector<std::string>{"01:-:"});
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(Err(r), kSeatPlanGuard);
        EXPECT_EQ(Plans(group), std::vector<std::string>{"01:-:"});
      }
    }
  }
}

TEST_F(ExamSeatPlanApi, ImportRowsWithTheirMessages) {
  const int64_t task = NewTask();
  const int64_t room = Room(12);
  const int64_t a = NewGroup(task, "A组", room, 1);
  const int64_t b = NewGroup(task, "B组", room, 2);
  const int64_t chem_a = Paper(task, "化学A卷", "CHEM-A");
  Paper(task, "化学B卷", "CHEM-B");
  Paper(task, "化学B卷副本", "CHEM-B");
  ASSERT_EQ(Put(SeatPlansPath(a),
                {{"items", {{{"seat_no", "04"}, {"question_bank_id", chem_a}, {"remark", "旧"}}}}})
                .status,
            200);
  const int64_t zhang = Candidate(task, a, "2024001", "", std::nullopt, 0);
  const int64_t li = Candidate(task, a, "2024002", "09");
  const int64_t wang = Candidate(task, a, "2024003", "06");
  const int64_t zhao = Candidate(task, b, "2024004");
  Db().Exec("UPDATE exam_candidates SET question_bank_id = $2 WHERE id = $1", wang, chem_a);

  const std::string csv =
      "组名,桌子编号,试卷编号,考号,备注\n"
      "A组,01,CHEM-A,2024001, 第一排 \n"  // line 2: seat, paper, candidate
      " ,02,,,\n"                         // line 3: no group name
      "C组,01,,,\n"                       // line 4: unknown group
      "A组,7,,,\n"                        // line 5: "7" is the room's "07"
      "A组,02,CHEM-B,,\n"                 // line 6: two papers share the number
      "A组,02,CHEM-Z,,\n"                 // line 7: no such paper
      "A组,04,,,新\n"                     // line 8: overwrites the plan, clears its paper
      "A组,05,CHEM-A,2024004,\n"          // line 9: a candidate of another group
      "A组,09,,2024003,\n"                // line 10: seat held by another candidate
      "A组,06,,2024003,\n"                // line 11: its own seat; the paper is cleared
      "B组,12,CHEM-A,,\n";                // line 12
  HttpResult r = Import(task, csv, false, exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json expected = {
      {"imported", 7},
      {"failed", 4},
      {"errors",
       {"line 3: group_name and seat_no required", "line 4: group \"C组\" not found",
        "line 6: paper_no \"CHEM-B\" is ambiguous in exam task",
        "line 7: paper_no \"CHEM-Z\" not found in exam task",
        "line 9: seat plan saved but candidate sync failed: candidate \"2024004\" not found in "
        "group",
        "line 10: seat plan saved but candidate sync failed: seat_no already assigned in this "
        "group"}}};
  EXPECT_EQ(r.Json(), expected);
  EXPECT_EQ(r.body.find("{\"imported\":7,\"failed\":4,\"errors\":["), 0u) << r.body;
  // Seat 02 is missing because both rows naming it were refused, while 05 and 09 are there
  // although their candidates could not be placed. "7" was stored as the room's "07". The import
  // trims the remark to "第一排", whereas the replacement keeps its spaces.
  EXPECT_EQ(Plans(a), (std::vector<std::string>{"01:CHEM-A:第一排", "04:-:新",
                                                "05:CHEM-A:", "06:-:", "07:-:", "09:-:"}));
  EXPECT_EQ(Plans(b), std::vector<std::string>{"12:CHEM-A:"});
  EXPECT_EQ(CandidateSeat(zhang), "01:" + std::to_string(chem_a));
  EXPECT_EQ(CandidateSeat(li), "09:-");
  EXPECT_EQ(CandidateSeat(wang), "06:-");
  EXPECT_EQ(CandidateSeat(zhao), ":-");
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_group_seat_plans WHERE seat_no = '04'"
                          " AND updated_at > created_at")[0]
                .as<int64_t>(),
            1);
}

TEST_F(ExamSeatPlanApi, ImportReadsHeadersOrPositions) {
  const struct {
    const char* name;
    std::string csv;
    std::vector<std::string> plans;
    std::vector<std::string> errors;
  } cases[] = {
      {"english header in another order",
       "remark,seat_no,GROUP_NAME\n备,02,A组\n",
       {"02:-:备"},
       {}},
      {"chinese header", "分组,座位,卷号,学号,备注\nA组,01,CHEM-A,,x\n", {"01:CHEM-A:x"}, {}},
      {"other chinese aliases", "分组号,考位,试卷号\nA组,03,CHEM-A\n", {"03:CHEM-A:"}, {}},
      {"the rightmost of two seat columns", "group_name,seat_no,座位\nA组,01,02\n", {"02:-:"}, {}},
      {"no header: positional", "A组,01,CHEM-A,,甲\nA组,02\n", {"01:CHEM-A:甲", "02:-:"}, {}},
      {"student and remark alone are no header",
       "学号,备注\nA组,03\n",
       {"03:-:"},
       {"line 1: group \"学号\" not found"}},
      {"quoted cells, blank records and rows naming nothing",
       "\"A组\",\"01\"\n\n,,CHEM-A\n   \nA组,\"0,2\"\n",
       {"01:-:"},
       {"line 5: seat_no \"0,2\" not found in group lab"}},
      {"seat numbers as the room's seats",
       "group_name,seat_no\nA组,2\nA组, 003 \nA组,4\n",
       {"02:-:", "03:-:"},
       {"line 4: seat_no \"4\" not found in group lab"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    const int64_t task = NewTask();
    const int64_t group = NewGroup(task, "A组", Room(3));
    Paper(task, "化学A卷", "CHEM-A");
    HttpResult r = Import(task, tc.csv);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Plans(group), tc.plans);
    const json body = r.Json();
    // A result without errors has no "errors" key, so the lookup falls back to an empty list to
    // compare with the expected one.
    EXPECT_EQ(body.value("errors", json::array()), json(tc.errors)) << r.body;
  }
}

TEST_F(ExamSeatPlanApi, ImportRefusesUnreadableFiles) {
  const int64_t task = NewTask();
  const int64_t group = NewGroup(task, "A组", Room(3));
  const std::string path = ItemPath("exam-tasks", task, "/seat-plans/import");
  const std::string boundary = "SPBOUNDARY";
  const std::string form_type = "multipart/form-data; boundary=" + boundary;
  // Builds a form with a single file part. The empty line between the part's headers and its
  // content, the CRLF line ends and the closing boundary with its two trailing dashes are required
  // by the multipart format.
  auto form = [&](const std::string& field, const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
           "\"; filename=\"plans.csv\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--" +
           boundary + "--\r\n";
  };
  // An empty raw body is reported as "no data rows", but a form whose file is empty or absent
  // gives "empty csv body". The file that is not UTF-8 starts with a valid row, so it also shows
  // that the text is checked before any row is stored.
  const struct {
    const char* name;
    std::string path, body, type;
    int status;
    std::string error;  // "" when only a message is expected
  } refused[] = {
      {"not utf-8", path, "A组,01\n\xff\xfe,02\n", kSeatPlanCsvType, 400, "csv must be utf-8"},
      {"malformed quoting", path, "A组,0\"1\n", kSeatPlanCsvType, 400, ""},
      {"empty body", path, "", kSeatPlanCsvType, 400, "no data rows"},
      {"only rows naming nothing", path, "group_name,seat_no,paper_no\n,,CHEM-A\n \n",
       kSeatPlanCsvType, 400, "no data rows"},
      {"form without the file", path, form("other", "A组,01\n"), form_type, 400, "empty csv body"},
      {"empty file", path, form("file", ""), form_type, 400, "empty csv body"},
      {"above the upload bound", path, std::string(4097, 'a'), kSeatPlanCsvType, 400,
       "csv too large"},
      {"missing task", ItemPath("exam-tasks", 987654321, "/seat-plans/import"), "A组,01\n",
       kSeatPlanCsvType, 404, "not found"},
      {"task id not a number", "/api/v1/exam-tasks/abc/seat-plans/import", "A组,01\n",
       kSeatPlanCsvType, 404, "not found"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    HttpResult r = SendRaw("POST", tc.path, tc.body, tc.type);
    EXPECT_EQ(r.status, tc.status) << r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty());
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  // One check after the loop is enough, as the group had no plans to begin with and any row stored
  // by a refused file would remain.
  EXPECT_TRUE(Plans(group).empty());

  // The file field of a form is read like a raw body.
  HttpResult r = SendRaw("POST", path, form("file", "seat_no,group_name\n02,A组\n"), form_type);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"imported\":1,\"failed\":0}");
  EXPECT_EQ(Plans(group), std::vector<std::string>{"02:-:"});
}

// A replacement takes the whole file or nothing: a refused row keeps every plan.
TEST_F(ExamSeatPlanApi, ReplaceImportChangesNothingUnlessEveryRowIsImported) {
  const int64_t task = NewTask();
  const int64_t room = Room(5);
  const int64_t a = NewGroup(task, "A组", room, 1);
  const int64_t b = NewGroup(task, "B组", room, 2);
  // Both groups get the same two plans, so that a replacement reaching beyond the groups named in
  // the file would show in B.
  for (int64_t g : {a, b}) {
    ASSERT_EQ(Put(SeatPlansPath(g), {{"items", {{{"seat_no", "01"}}, {{"seat_no", "02"}}}}}).status,
              200);
  }
  const std::vector<std::string> before = {"01:-:", "02:-:"};

  // Every row fails: 400 with the result, and A keeps its plans.
  HttpResult r = Import(task, "A组,7\nA组,99\n", true);
  EXPECT_EQ(r.status, 400) << r.body;
  // The room has seats 01 to 05, so neither 7 nor 99 exists. The refusal is a 400 but still
  // carries the usual result with its row messages, not a plain error.
  EXPECT_EQ(r.Json(), (json{{"imported", 0},
                            {"failed", 2},
                            {"errors",
                             {"line 1: seat_no \"7\" not found in group lab",
                              "line 2: seat_no \"99\" not found in group lab"}}}));
  EXPECT_EQ(Plans(a), before);
  EXPECT_EQ(Plans(b), before);

  // A row imported, two refused: still nothing replaced, nothing counted imported.
  r = Import(task, "A组,03\nA组,7\nC组,01\n", true);
  EXPECT_EQ(r.status, 400) << r.body;
  // The row for seat 03 is valid on its own, yet imported is 0: the count tells what was kept, and
  // one refused row undoes the others. Without `replace` such a row would have been stored and
  // counted.
  EXPECT_EQ(r.Json(), (json{{"imported", 0},
                            {"failed", 2},
                            {"errors",
                             {"line 2: seat_no \"7\" not found in group lab",
                              "line 3: group \"C组\" not found"}}}));
  EXPECT_EQ(Plans(a), before);
  EXPECT_EQ(Plans(b), before);

  // Every row imported: every plan of the groups the file names goes, the others stay.
  r = Import(task, "A组,03\nA组,4\n", true);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"imported", 2}, {"failed", 0}}));
  // Both old plans of A are gone, although the file mentions neither seat 01 nor 02, and "4" was
  // stored as "04".
  EXPECT_EQ(Plans(a), (std::vector<std::string>{"03:-:", "04:-:"}));
  EXPECT_EQ(Plans(b), before);

  // Without replace, earlier plans stay beside the imported ones.
  r = Import(task, "B组,05\n", false);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Plans(b), (std::vector<std::string>{"01:-:", "02:-:", "05:-:"}));
}

TEST_F(ExamSeatPlanApi, ExportWritesOneRowPerCandidateOnASeat) {
  const int64_t task = NewTask();
  const int64_t room = Room(5);
  // Created first but given sort_order 2, so its place at the end of the export shows that groups
  // are not written in the order of creation.
  const int64_t late = NewGroup(task, "B组", room, 2);
  const int64_t early = NewGroup(task, "A组", room, 1);
  const int64_t chem_a = Paper(task, "化学A卷", "CHEM-A");
  ASSERT_EQ(Put(SeatPlansPath(early),
                {{"items",
                  {{{"seat_no", "02"}, {"question_bank_id", chem_a}, {"remark", "靠窗, 左"}},
                   {{"seat_no", "01"}}}}})
                .status,
            200);
  ASSERT_EQ(Put(SeatPlansPath(late), {{"items", {{{"seat_no", "01"}}}}}).status, 200);
  // Two slots let two candidates of one group hold the same seat, which is why seat 02 takes two
  // rows in the export.
  const int64_t slot1 = SlotOf(task, early, 1);
  const int64_t slot2 = SlotOf(task, early, 2);
  Candidate(task, early, "2024002", "02", slot2, 4);
  Candidate(task, early, "2024001", "02", slot1, 3);
  // The export starts from the plans, so this candidate does not appear, and group B's planned
  // seat 01 is written with empty student fields and a draw order of 0.
  Candidate(task, late, "2024003", "03", std::nullopt, 1);  // no plan for its seat

  HttpResult r = Get(ItemPath("exam-tasks", task, "/seat-plans/export.csv"), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_seat_plans_" + std::to_string(task) + ".csv\"");
  // Seat and student numbers are written as a formula, ="01", so that a spreadsheet keeps them as
  // text with their leading zeros. CSV quoting doubles the inner quotes, which gives "=""01""".
  // The remark is quoted because of its comma. On seat 02 the row of slot 2 comes first, so the
  // rows of a seat do not follow slot, draw order or student number upwards.
  EXPECT_EQ(r.body,
            "group_name,seat_no,paper_no,student_no,remark,draw_order\n"
            "A组,\"=\"\"01\"\"\",,,,0\n"
            "A组,\"=\"\"02\"\"\",CHEM-A,\"=\"\"2024002\"\"\",\"靠窗, 左\",4\n"
            "A组,\"=\"\"02\"\"\",CHEM-A,\"=\"\"2024001\"\"\",\"靠窗, 左\",3\n"
            "B组,\"=\"\"01\"\"\",,,,0\n");

  // Unlike the list of a missing group, which is empty with a 200, the export of a missing task is
  // a 404.
  for (const std::string& path : {ItemPath("exam-tasks", 987654321, "/seat-plans/export.csv"),
                                  std::string("/api/v1/exam-tasks/abc/seat-plans/export.csv")}) {
    HttpResult missing = Get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
}

TEST_F(ExamSeatPlanApi, ATaskWithItsOwnBankPlansThatPaper) {
  // A task created with a question bank and no paper rows: its own bank is its paper.
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name, paper_no, subject)"
                               " VALUES ('化学卷', '0012', 'chemistry') RETURNING id")[0]
                           .as<int64_t>();
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "化学考试"}, {"question_bank_id", bank}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"];
  const int64_t group = NewGroup(task, "A组", Room(3));
  const int64_t candidate = Candidate(task, group, "2024001");

  // The paper number "0012" has to match as text, with its leading zeros. The row names a
  // candidate too, so the task's own bank ends up on the plan and on the candidate.
  r = Import(task, "group_name,seat_no,paper_no,student_no\nA组,01,0012,2024001\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"imported\":1,\"failed\":0}");
  EXPECT_EQ(Plans(group), std::vector<std::string>{"01:0012:"});
  EXPECT_EQ(CandidateSeat(candidate), "01:" + std::to_string(bank));
  // The replacement accepts the task's own bank by id, just as the import accepted it by number.
  // Seat 01 disappears because the list names only 02.
  r = Put(SeatPlansPath(group), {{"items", {{{"seat_no", "02"}, {"question_bank_id", bank}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Plans(group), std::vector<std::string>{"02:0012:"});

  // The task lists that paper; once it has paper rows, only they count.
  r = Get(ItemPath("exam-tasks", task));
  ASSERT_EQ(r.body.find("\"paper_no\":\"0012\"") != std::string::npos, true) << r.body;
  // Any paper rows are removed before one is added, so that 0013 is the task's only paper row. The
  // task still has its own bank, but 0012 is now refused.
  Db().Exec("DELETE FROM exam_task_papers WHERE exam_task_id = $1", task);
  Paper(task, "化学新卷", "0013");
  r = Import(task, "group_name,seat_no,paper_no\nA组,03,0012\n");
  EXPECT_EQ(r.Json()["errors"], json::array({"line 2: paper_no \"0012\" not found in exam task"}));
}

TEST_F(ExamSeatPlanApi, TemplateAndItsImport) {
  // No task has this id, and the answer is still 200: the template does not depend on the task in
  // its path.
  HttpResult r = Get("/api/v1/exam-tasks/987654321/seat-plans/import/template", exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=\"exam_seat_plans_template.csv\"");
  EXPECT_EQ(r.body,
            "group_name,seat_no,paper_no,student_no,remark\n"
            "A组-化学实验室,\"=\"\"01\"\"\",CHEM-A,\"=\"\"2024001\"\"\",\n"
            "A组-化学实验室,\"=\"\"02\"\"\",CHEM-B,,\n");

  // The template imports as it stands into a task that has its group, papers and candidate.
  const int64_t task = NewTask();
  // The group name, both paper numbers and the student number have to equal those in the template,
  // or its rows would be refused or the candidate left without a seat.
  const int64_t group = NewGroup(task, "A组-化学实验室", Room(2));
  const int64_t chem_a = Paper(task, "A卷", "CHEM-A");
  Paper(task, "B卷", "CHEM-B");
  const int64_t candidate = Candidate(task, group, "2024001");
  // The downloaded body is sent back unchanged, so the import has to read the formula form ="01"
  // as seat 01 and do the same for the student number. An exported file writes its numbers in that
  // form too.
  HttpResult imported = Import(task, r.body);
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(imported.body, "{\"imported\":2,\"failed\":0}");
  EXPECT_EQ(Plans(group), (std::vector<std::string>{"01:CHEM-A:", "02:CHEM-B:"}));
  EXPECT_EQ(CandidateSeat(candidate), "01:" + std::to_string(chem_a));
}

}  // namespace
}  // namespace orvella::testing
