// Grade records over HTTP: the grade list (paging, filters, the one candidate of a submission's
// own slot, what graders may see), the grade detail (the blind rule by grading role, the posts
// that admit a caller), the grade export, the grading figures of a task, and the personal lists
// of grading posts, proctored groups and their slots.
//
// The grading rows (posts, assignments, alerts, AI results) are written by the grading work
// itself, so the fixture writes them, and the exam rows they stand on, as SQL.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The refusal text shared by the detail, export and statistics calls. The tests expect it for a
// caller without a fitting post and also for a task that has no room groups at all.
constexpr char kNoGroup[] = "未分配阅卷分组";

// Task "期末物理实验" (finished) with room groups A (slots 1 and 3, sharing seat numbers) and
// B (slot 2); one submission on seat 01 of each slot: sub1 finalized with an AI score, sub2 in
// round 1, sub3 in round 2. The grader grades group A, the arbiter the whole task as
// arbitrator and group A as grader.
struct Fixture {
  // Row IDs of the current test's data. Build assigns every field again before a test body runs,
  // so no value carries over from the test before. Tests must take IDs from here and not write
  // numbers of their own.
  int64_t task = 0, empty_task = 0, draft_task = 0, a = 0, b = 0, lab = 0;
  int64_t s1 = 0, s2 = 0, s3 = 0, slot1 = 0, slot2 = 0, slot3 = 0;
  int64_t sub1 = 0, sub2 = 0, sub3 = 0, seat = 0;
};
// The server and the accounts are set up once for the suite, while the exam and grading rows are
// deleted and built anew before each test. A test may therefore change statuses or add rows
// freely, but a change to a user row would stay for the tests that follow.
class GradesApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    // SeedStaff returns the request headers of the new account and writes its user ID through the
    // pointer. The account role given here is separate from the grading role: arbiter_ is a plain
    // teacher account and becomes arbitrator through its row in exam_group_graders.
    grader_ = SeedStaff("gr_grader", "grader", &grader_id_);
    arbiter_ = SeedStaff("gr_arbiter", "teacher", &arbiter_id_);
    outsider_ = SeedStaff("gr_outsider", "grader", &outsider_id_);
    staff_ = SeedStaff("gr_staff", "exam_staff", &staff_id_);
    proctor_ = SeedStaff("gr_proctor", "proctor", &proctor_id_);
    // The names show up as reviewer_name in lists and exports and as keys of by_reviewer in the
    // statistics, so the tests need fixed, distinct values.
    Db().Exec("UPDATE users SET display_name = '阅卷甲' WHERE id = $1", grader_id_);
    Db().Exec("UPDATE users SET display_name = '仲裁乙' WHERE id = $1", arbiter_id_);
  }

  void SetUp() override {
    // Tables stand before the tables their rows refer to, for example submissions before sessions
    // and exam_candidates before exam_slots and question_banks. Keep that order when adding a
    // table, so that no row is deleted while another still points at it.
    DeleteRows({"grading_alerts",
                "ai_grading_results",
                "grading_assignments",
                "session_exam_answers",
                "question_bank_items",
                "submission_files",
                "submissions",
                "session_events",
                "exam_checkins",
                "exam_slot_group_sessions",
                "exam_group_graders",
                "exam_group_proctors",
                "exam_candidates",
                "exam_slots",
                "exam_groups",
                "exam_tasks",
                "sessions",
                "question_banks",
                "seats",
                "labs"});
    Build();
  }

  // Runs a statement that yields a row and returns its first column, which suits both INSERT ...
  // RETURNING id and a plain SELECT id.
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  template <typename... A>
  static int64_t Id(const std::string& sql, const A&... args) {
    // The type of the row depends on the template arguments here, so the compiler needs the word
    // template to read as<int64_t> as a template call. The overload without arguments does not.
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  static int64_t Session(int64_t lab) {
    return Id(
        "INSERT INTO sessions (session_type, status, lab_id) VALUES ('exam', 'finished', $1)"
        " RETURNING id",
        lab);
  }
  // Without a session the slot has not been run yet, and a null checkin stores no check-in status.
  // MyProctorTasksAndSlots uses both to make slots in early phases.
  static int64_t Slot(int64_t task, int64_t group, int no, std::optional<int64_t> session,
                      const char* checkin = nullptr) {
    // Both arms of the conditional are optional strings, so a null pointer becomes an empty
    // optional and never reaches the std::string constructor.
    return Id(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id,"
        " checkin_status) VALUES ($1, $2, $3, $4, $5) RETURNING id",
        task, group, no, session,
        checkin ? std::optional<std::string>(checkin) : std::optional<std::string>());
  }
  // Every candidate sits on seat 01, and the ID card and student numbers are made from the name:
  // "Li Si" gives "ID-Li Si" and "NO-Li Si". Reads f_.task, so Build must have set the task before
  // the first call.
  static int64_t Candidate(int64_t group, int64_t slot, const std::string& name,
                           const std::string& school, std::optional<int64_t> bank = {}) {
    // $4 is used both as a column value and inside concatenations. The cast to text gives
    // PostgreSQL one definite type for it in all three places.
    return Id(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name, id_card_no, student_no, home_school_name, exam_subject, grade, class_name,"
        " exam_site_name, question_bank_id)"
        " VALUES ($1, $2, $3, '01', $4::text, 'ID-' || $4::text, 'NO-' || $4::text, $5, '物理', "
        "'高一',"
        " '1班', '本校考点', $6) RETURNING id",
        f_.task, group, slot, name, school, bank);
  }
  // Writes one grader's work on a submission of f_.task. A pending assignment has no score yet, so
  // pass nullopt for it.
  static int64_t Assignment(int64_t sub, int round, const char* role, int64_t user,
                            const char* status, std::optional<int> score) {
    return Id(
        "INSERT INTO grading_assignments (exam_task_id, submission_id, round_no, role,"
        " user_id, status, score) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        f_.task, sub, round, role, user, status, score);
  }

  static void Build() {
    // An alias of the static f_, not a copy: Candidate and Assignment read f_.task while Build is
    // still running.
    Fixture& f = f_;
    f.lab = Id("INSERT INTO labs (name) VALUES ('物理一室') RETURNING id");
    f.seat = Id("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '01') RETURNING id", f.lab);
    f.task =
        Id("INSERT INTO exam_tasks (name, subject, status) VALUES ('期末物理实验', 'physics',"
           " 'finished') RETURNING id");
    // Has no groups, slots or submissions. It serves filters that must find nothing, an export
    // with just a header, and statistics that are refused for want of a group.
    f.empty_task =
        Id("INSERT INTO exam_tasks (name, status) VALUES ('空任务', 'finished')"
           " RETURNING id");
    // Carries nothing but the arbiter's chief post, which shows in the unfiltered list of grading
    // posts and drops out once that list is filtered by mode=post_exam.
    f.draft_task =
        Id("INSERT INTO exam_tasks (name, status) VALUES ('草稿任务', 'draft')"
           " RETURNING id");
    // Group A sorts first, and the statistics of a manager who names no group are taken from it.
    // Changing sort_order would change the expected totals there.
    f.a =
        Id("INSERT INTO exam_groups (exam_task_id, name, sort_order, lab_id)"
           " VALUES ($1, 'A 考场', 1, $2) RETURNING id",
           f.task, f.lab);
    f.b =
        Id("INSERT INTO exam_groups (exam_task_id, name, sort_order) VALUES ($1, 'B 考场', 2)"
           " RETURNING id",
           f.task);
    f.s1 = Session(f.lab);
    f.s2 = Session(f.lab);
    f.s3 = Session(f.lab);
    // Slots 1 and 3 belong to the same group and both have a candidate on seat 01. A lookup by
    // group and seat alone would find Zhang San and Li Si for sub1 as well as for sub3; the
    // session of the submission tells the slots apart.
    f.slot1 = Slot(f.task, f.a, 1, f.s1);
    f.slot2 = Slot(f.task, f.b, 2, f.s2);
    f.slot3 = Slot(f.task, f.a, 3, f.s3);
    // Goes to Zhang San alone, so the other two candidates show how an absent paper is written.
    // The bank has no questions, which DetailMarksTheSeatsSheetAgainstItsPaperAndLinksFiles relies
    // on.
    const int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('物理卷A') RETURNING id");
    Candidate(f.a, f.slot1, "Zhang San", "一中", bank);
    Candidate(f.b, f.slot2, "Wang Wu", "一中");
    Candidate(f.a, f.slot3, "Li Si", "二中");

    // The first score of 80 and the final score of 85 differ on purpose: a total of 85 shows that
    // the final score wins. The two rubric keys become the columns rubric_a and rubric_b of the
    // export.
    f.sub1 =
        Id("INSERT INTO submissions (session_id, device_id, seat_no, status, score,"
           " final_score, rubric_scores, reviewed_by, reviewed_at, grading_status,"
           " grading_round, review_comment)"
           " VALUES ($1, 'd1', '01', 'reviewed', 80, 85, '{\"a\": 5, \"b\": 7.5}', $2,"
           " '2024-05-06T06:03:09Z', 'finalized', 2, '仲裁定分') RETURNING id",
           f.s1, arbiter_id_);
    // Has no score, rubric or reviewer, so it shows which fields are left out of the JSON and
    // which cells stay empty in the export.
    f.sub2 =
        Id("INSERT INTO submissions (session_id, device_id, seat_no, status,"
           " grading_status, grading_round) VALUES ($1, 'd2', '01', 'submitted', 'round1', 1)"
           " RETURNING id",
           f.s2);
    // Has a score but no final score, and just one of the two rubric keys. Those who may see
    // scores get 60 as its total, while a grader gets none until it is finalized.
    f.sub3 =
        Id("INSERT INTO submissions (session_id, device_id, seat_no, status, score,"
           " rubric_scores, grading_status, grading_round, review_comment)"
           " VALUES ($1, 'd3', '01', 'submitted', 60, '{\"a\": 3}', 'round2', 2, '分差过大')"
           " RETURNING id",
           f.s3);
    Db().Exec("INSERT INTO ai_grading_results (submission_id, total_score) VALUES ($1, 90)",
              f.sub1);
    // A NULL group stands for the whole task, and a NULL role is reported as grader. The arbiter
    // thus holds three posts: arbitrator for the whole task, grader in group A, and chief in the
    // draft task.
    Db().Exec(
        "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id, grading_role)"
        " VALUES ($1, $2, $3, 'grader'), ($1, NULL, $4, 'arbitrator'),"
        " ($1, $2, $4, NULL), ($5, NULL, $4, 'chief')",
        f.task, f.a, grader_id_, arbiter_id_, f.draft_task);
    // The grader's submitted scores, 80 here and 60 on sub3, give the average of 70 in the
    // statistics. The teacher's 75 on sub3 comes from a user without a row in exam_group_graders.
    Assignment(f.sub1, 1, "grader", grader_id_, "submitted", 80);
    Assignment(f.sub1, 2, "arbitrator", arbiter_id_, "submitted", 85);
    Assignment(f.sub3, 1, "grader", grader_id_, "submitted", 60);
    Assignment(f.sub3, 1, "grader", teacher_id_, "submitted", 75);
    Assignment(f.sub3, 2, "arbitrator", arbiter_id_, "pending", std::nullopt);
  }

  // Keeps the order of the reply, so comparing the result with a vector checks the sorting as well
  // as the content.
  static std::vector<int64_t> SubmissionIDs(const json& items) {
    std::vector<int64_t> out;
    for (const json& i : items) out.push_back(i["submission_id"].get<int64_t>());
    return out;
  }
  // Returns a copy, or JSON null when the submission is not in the list. contains() is false on
  // null too, so compare the list of IDs before checking that a field is absent.
  static json Item(const json& items, int64_t submission) {
    for (const json& i : items) {
      if (i["submission_id"] == submission) return i;
    }
    return nullptr;
  }

  // Static because GoogleTest makes a new fixture object for each test, while SetUpTestSuite and
  // the static helpers run without one.
  static inline Fixture f_;
  static inline httpclient::Headers grader_, arbiter_, outsider_, staff_, proctor_;
  static inline int64_t grader_id_ = 0, arbiter_id_ = 0, outsider_id_ = 0, staff_id_ = 0,
                        proctor_id_ = 0;
};

TEST_F(GradesApi, ListShowsEachSubmissionOnceWithItsOwnSlotsCandidate) {
  HttpResult r = Get("/api/v1/grades");
  ASSERT_EQ(r.status, 200) << r.body;
  const json body = r.Json();
  EXPECT_EQ(body["total"], 3);
  EXPECT_EQ(body["page"], 1);
  // With neither page nor page_size in the query, the reply gives the number of hits as its page
  // size. When nothing is found it gives 20, as the cases of the next test show.
  EXPECT_EQ(body["page_size"], 3);
  EXPECT_EQ(SubmissionIDs(body["items"]), (std::vector<int64_t>{f_.sub1, f_.sub2, f_.sub3}));
  EXPECT_EQ(Item(body["items"], f_.sub3)["student_name"], "Li Si");
  EXPECT_EQ(Item(body["items"], f_.sub2)["student_name"], "Wang Wu");

  // Taken as a copy so that assignment_scores can be checked first and then erased. What remains
  // is compared as a whole, so an extra or missing key fails the test as surely as a wrong value.
  json first = body["items"][0];
  ASSERT_EQ(first["assignment_scores"].size(), 2u);
  EXPECT_EQ(first["assignment_scores"][1]["reviewer_name"], "仲裁乙");
  first.erase("assignment_scores");
  // total_score is the final 85, and score_delta is the AI score less that total, 90 - 85 = 5.
  // Measured against the first score of 80 it would be 10.
  const json expected = {{"exam_task_name", "期末物理实验"},
                         {"subject", "physics"},
                         {"exam_site_name", "本校考点"},
                         {"home_school_name", "一中"},
                         {"grade", "高一"},
                         {"class_name", "1班"},
                         {"student_name", "Zhang San"},
                         {"paper_subject", "物理"},
                         {"paper_name", "物理卷A"},
                         {"id_card_no", "ID-Zhang San"},
                         {"student_no", "NO-Zhang San"},
                         {"seat_no", "01"},
                         {"slot_no", 1},
                         {"total_score", 85},
                         {"rubric_scores", {{"a", 5}, {"b", 7.5}}},
                         {"reviewer_name", "仲裁乙"},
                         {"reviewed_at", "2024-05-06T06:03:09Z"},
                         {"submission_id", f_.sub1},
                         {"session_id", f_.s1},
                         {"grading_status", "finalized"},
                         {"ai_score", 90},
                         {"ai_grading_status", "none"},
                         {"score_delta", 5}};
  EXPECT_EQ(first, expected);
  // sub2 has no AI result, and the fields that depend on one are left out instead of being sent as
  // null or zero.
  EXPECT_FALSE(Item(body["items"], f_.sub2).contains("ai_score"));
  EXPECT_FALSE(Item(body["items"], f_.sub2).contains("score_delta"));
}

TEST_F(GradesApi, ListPagesAndFilters) {
  struct Case {
    std::string query;
    int page;
    int page_size;
    std::vector<int64_t> ids;
    int total;
  };
  // The total counts the hits before paging, so page_size=1 still gives 3. A size of 500 is cut to
  // 100, and page=2 alone uses 20 and runs past the end. Names match on any part and without
  // regard to case: "zhang SAN" finds Zhang San, and "i S" finds just Li Si. The percent escapes
  // spell 一中.
  const std::vector<Case> cases = {
      {"page=2&page_size=2", 2, 2, {f_.sub3}, 3},
      {"page_size=500", 1, 100, {f_.sub1, f_.sub2, f_.sub3}, 3},
      {"page=2", 2, 20, {}, 3},
      {"student_name=zhang%20SAN", 1, 1, {f_.sub1}, 1},
      {"student_name=i%20S", 1, 1, {f_.sub3}, 1},
      {"id_card_no=ID-Wang%20Wu", 1, 1, {f_.sub2}, 1},
      {"student_no=NO-Li%20Si", 1, 1, {f_.sub3}, 1},
      {"home_school_name=%E4%B8%80%E4%B8%AD", 1, 2, {f_.sub1, f_.sub2}, 2},
      {"subject=chemistry", 1, 20, {}, 0},
      {"exam_task_id=" + std::to_string(f_.empty_task), 1, 20, {}, 0},
      {"exam_task_id=" + std::to_string(f_.task) + "&page_size=1", 1, 1, {f_.sub1}, 3},
  };
  for (const Case& c : cases) {
    HttpResult r = Get("/api/v1/grades?" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << r.body;
    const json body = r.Json();
    EXPECT_EQ(body["page"], c.page) << c.query;
    EXPECT_EQ(body["page_size"], c.page_size) << c.query;
    EXPECT_EQ(body["total"], c.total) << c.query;
    EXPECT_EQ(SubmissionIDs(body["items"]), c.ids) << c.query;
  }
}

TEST_F(GradesApi, GraderSeesOwnGroupsOwnAssignmentsAndScoresOnceFinalized) {
  HttpResult r = Get("/api/v1/grades", grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  // sub2 is missing because it belongs to group B, where the grader has no post.
  EXPECT_EQ(SubmissionIDs(items), (std::vector<int64_t>{f_.sub1, f_.sub3}));
  const json in_grading = Item(items, f_.sub3);
  EXPECT_FALSE(in_grading.contains("total_score"));
  EXPECT_FALSE(in_grading.contains("rubric_scores"));
  EXPECT_FALSE(in_grading.contains("score_delta"));
  // sub3 has three assignments in the fixture, two in round 1 and one in round 2. The grader gets
  // just their own.
  ASSERT_EQ(in_grading["assignment_scores"].size(), 1u);
  EXPECT_EQ(in_grading["assignment_scores"][0]["user_id"], grader_id_);
  const json finalized = Item(items, f_.sub1);
  EXPECT_EQ(finalized["total_score"], 85);
  EXPECT_EQ(finalized["score_delta"], 5);
  // Finalizing opens the total score but not the other graders' entries: the list still shows one
  // of the two assignments. The detail call differs and shows both.
  ASSERT_EQ(finalized["assignment_scores"].size(), 1u);

  // Without a post the list is empty and not an error, whereas the detail call answers the same
  // user with 403. Exam staff need no post to see all three submissions.
  EXPECT_EQ(Get("/api/v1/grades", outsider_).Json()["items"], json::array());
  EXPECT_EQ(Get("/api/v1/grades", staff_).Json()["total"], 3);
}

TEST_F(GradesApi, DetailAppliesTheBlindRuleByGradingRole) {
  Db().Exec(
      "INSERT INTO grading_alerts (submission_id, acknowledged) VALUES ($1, false),"
      " ($1, true)",
      f_.sub3);
  struct Case {
    const char* name;
    httpclient::Headers as;
    bool blind;
    std::string role;
    size_t assignments;
  };
  // The arbiter is also a grader in group A, which would mean blind grading. The expected role
  // shows that the whole-task arbitrator post takes precedence. Administrator and exam staff hold
  // no post, so their role is empty.
  const std::vector<Case> cases = {
      {"administrator", admin_, false, "", 3},
      {"exam staff", staff_, false, "", 3},
      {"grader", grader_, true, "grader", 1},
      {"whole-task arbitrator", arbiter_, false, "arbitrator", 3},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(ItemPath("grades", f_.sub3), c.as);
    ASSERT_EQ(r.status, 200) << c.name << r.body;
    const json d = r.Json();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d["blind_mode"], c.blind);
    EXPECT_EQ(d["my_grading_role"], c.role);
    EXPECT_EQ(d["assignments"].size(), c.assignments);
    // In blind mode the score fields are missing altogether, while review_comment stays in the
    // reply with an empty text. A client has to handle both forms.
    EXPECT_EQ(d["submission"].contains("score"), !c.blind);
    EXPECT_EQ(d["submission"].contains("rubric_scores"), !c.blind);
    EXPECT_EQ(d["submission"]["review_comment"], c.blind ? "" : "分差过大");
    // The count covers alerts not yet acknowledged, one of the two inserted above, while the list
    // contains both. The blind rule hides neither.
    EXPECT_EQ(d["alert_count"], 1);
    EXPECT_EQ(d["alerts"].size(), 2u);
  }
  // A finalized submission shows its scores to its grader.
  const json done = Get(ItemPath("grades", f_.sub1), grader_).Json();
  EXPECT_EQ(done["blind_mode"], false);
  EXPECT_EQ(done["submission"]["final_score"], 85);
  EXPECT_EQ(done["assignments"].size(), 2u);
  EXPECT_EQ(done["ai_grading"]["total_score"], 90);
}

TEST_F(GradesApi, DetailMarksTheSeatsSheetAgainstItsPaperAndLinksFiles) {
  // A different bank from the one on Zhang San's candidate row. Because that other bank has no
  // questions, a correct answer can be counted only if marking follows the bank named on the
  // answer sheet.
  const int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('物理卷B') RETURNING id");
  // In these nested braces a list of pairs that start with a string becomes a JSON object, and one
  // more level around it makes an array. card_questions is thus an array with one question, and
  // options an array with two objects.
  const json body = {
      {"card_questions",
       {{{"id", "q1"},
         {"type", "single_choice"},
         {"title", "单位"},
         {"options", {{{"id", "o1"}, {"text", "牛顿"}}, {{"id", "o2"}, {"text", "焦耳"}}}},
         {"standard_answer", "o1"}}}}};
  const int64_t item =
      Id("INSERT INTO question_bank_items (bank_id, title, body_json, sort_order)"
         " VALUES ($1, '力学', $2::jsonb, 1) RETURNING id",
         bank, body.dump());
  // Answers are keyed by item ID and question ID, so item 7 would give "7:q1". The sheet stores
  // the text of the chosen option while the standard answer names the option ID o1, and marking
  // has to bring the two together.
  const json answers = {{"version", 1}, {"answers", {{std::to_string(item) + ":q1", "牛顿"}}}};
  // The session and the seat tie the sheet to sub1, which has the same session and seat number 01.
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
      " answers_json, status) VALUES ($1, $2, 'd1', $3, $4::jsonb, 'submitted')",
      f_.s1, f_.seat, bank, answers.dump());
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, md5,"
      " size_bytes, content_type) VALUES ($1, 'video_main', 'videos', 'exam/top.mp4', '',"
      " 10, 'video/mp4')",
      f_.sub1);

  HttpResult r = Get(ItemPath("grades", f_.sub1));
  ASSERT_EQ(r.status, 200) << r.body;
  const json d = r.Json();
  EXPECT_EQ(d["exam_answer"]["seat_id"], f_.seat);
  EXPECT_EQ(d["exam_grade"]["correct_count"], 1);
  ASSERT_EQ(d["submission"]["files"].size(), 1u);
  // Looks for the object key alone, since the rest of the play URL is not fixed by this test.
  EXPECT_NE(d["submission"]["files"][0]["play_url"].get<std::string>().find("exam/top.mp4"),
            std::string::npos);
  EXPECT_FALSE(d.contains("live_previews"));  // post-exam grading
  Db().Exec("UPDATE exam_tasks SET grading_mode = 'live' WHERE id = $1", f_.task);
  // Live mode adds the key as an array, and the check does not ask for any entries in it.
  EXPECT_TRUE(Get(ItemPath("grades", f_.sub1)).Json()["live_previews"].is_array());

  // A seat without a sheet is marked against the candidate's paper with no answers.
  HttpResult other = Get(ItemPath("grades", f_.sub3));
  EXPECT_FALSE(other.Json().contains("exam_answer"));
}

TEST_F(GradesApi, DetailRaisesOneIntegrityAlertPerFailedFile) {
  // One file failed its digest check, one passed, one carries no client digest.
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, md5,"
      " md5_verified, size_bytes) VALUES"
      " ($1, 'video_main', 'videos', 'exam/a.mp4', 'aa11', false, 10),"
      " ($1, 'video_side', 'videos', 'exam/b.mp4', 'bb22', true, 10),"
      " ($1, 'report', 'videos', 'exam/c.pdf', '', false, 10)",
      f_.sub2);
  const std::string path = ItemPath("grades", f_.sub2);
  HttpResult first = Get(path);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.Json()["alert_count"], 0);  // this read's scan shows from the next one on
  // Every read scans the files again, so repeated reads show that a known failure is not recorded
  // twice. They are made as exam staff, unlike the first read, which shows that the alert is not
  // tied to the reader who raised it.
  for (int read = 0; read < 3; ++read) {
    const json d = Get(path, staff_).Json();
    SCOPED_TRACE(read);
    EXPECT_EQ(d["alert_count"], 1);
    ASSERT_EQ(d["alerts"].size(), 1u);
    EXPECT_EQ(d["alerts"][0]["alert_type"], "md5_mismatch");
    EXPECT_EQ(d["alerts"][0]["severity"], "critical");
    // The message names the role of the failed file, here video_main, and so also shows which of
    // the three files raised the alert.
    EXPECT_EQ(d["alerts"][0]["message"], "文件 video_main MD5 校验失败，存在篡改风险");
  }
  // Acknowledged, the alert stays the only one: later reads raise no second alert.
  Db().Exec("UPDATE grading_alerts SET acknowledged = true WHERE submission_id = $1", f_.sub2);
  EXPECT_EQ(Get(path).Json()["alert_count"], 0);
  // Counts the rows directly: an alert_count of 0 would not by itself show that the acknowledged
  // alert is still the only row.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM grading_alerts WHERE submission_id = $1", f_.sub2)[0]
          .as<int64_t>(),
      1);
  // A submission whose files all passed gets none.
  Get(ItemPath("grades", f_.sub3));
  // An alert raised by one read appears from the next one on. The read above does the scan and
  // this one would show its result.
  EXPECT_EQ(Get(ItemPath("grades", f_.sub3)).Json()["alerts"].size(), 0u);
}

TEST_F(GradesApi, DetailAndExportRefuseCallersOutsideTheirPosts) {
  EXPECT_EQ(Err(Get(ItemPath("grades", f_.sub3), outsider_)), kNoGroup);
  EXPECT_EQ(Get(ItemPath("grades", f_.sub3), outsider_).status, 403);
  // The grader does have a post in this task, but for group A, and sub2 lies in group B.
  EXPECT_EQ(Err(Get(ItemPath("grades", f_.sub2), grader_)), kNoGroup);
  EXPECT_EQ(Err(Get(ItemPath("exam-tasks", f_.task, "/grades/export.csv"), outsider_)), kNoGroup);
  // sub3 is the last submission inserted, so an ID 1000 above it belongs to no row.
  HttpResult missing = Get(ItemPath("grades", f_.sub3 + 1000));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "not found");
  // The proctor's account role is refused outright, unlike the outsider, whose grader role gets an
  // empty list.
  EXPECT_EQ(Get("/api/v1/grades", proctor_).status, 403);
}

// Returns the lines that end in a newline and drops any text after the last one: "a\nb" gives just
// "a". A last row without its newline therefore fails the comparison, and so does a carriage
// return, which would stay in the text.
std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(body.substr(start, end - start));
  }
  return out;
}

// The export writes reviewed_at in local time, so the expected text must be converted too. At
// UTC+8, 06:03:09 becomes 14:03:09. The comparison holds as long as the server uses the same time
// zone as this process.
std::string LocalTime(const std::string& utc_iso) {
  std::tm tm{};
  strptime(utc_iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  // timegm reads the fields as UTC; mktime would take them as local time and shift the result by
  // the zone's offset.
  const std::time_t t = timegm(&tm);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// The fixed columns in their order. The rubric columns follow after them and vary with the
// exported rows, so each test adds those it expects.
constexpr char kHeader[] =
    "exam_task_name,subject,exam_site_name,home_school_name,grade,class_name,student_name,"
    "paper_subject,paper_name,id_card_no,student_no,seat_no,slot_no,total_score,ai_score,"
    "score_delta,ai_grading_status,reviewer_name,reviewed_at,grading_status,submission_id";

TEST_F(GradesApi, ExportWritesRubricColumnsAndWithholdsScoresInGrading) {
  const std::string path = ItemPath("exam-tasks", f_.task, "/grades/export.csv");
  HttpResult r = Get(path, staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_NE(r.headers.Get("Content-Disposition")
                .find("\"grades_task_" + std::to_string(f_.task) + ".csv\""),
            std::string::npos);
  const std::string id1 = std::to_string(f_.sub1), id2 = std::to_string(f_.sub2),
                    id3 = std::to_string(f_.sub3);
  // The seat cell unescapes to ="01", a formula that makes a spreadsheet keep the leading zero.
  // The rubric columns are the union of the keys found: sub3 has just a, so its row ends in "3,",
  // and sub2 has neither and ends in two commas.
  const std::vector<std::string> all = {
      std::string(kHeader) + ",rubric_a,rubric_b",
      "期末物理实验,physics,本校考点,一中,高一,1班,Zhang San,物理,物理卷A,ID-Zhang San,"
      "NO-Zhang San,\"=\"\"01\"\"\",1,85,90,5,none,仲裁乙," +
          LocalTime("2024-05-06T06:03:09") + ",finalized," + id1 + ",5,7.5",
      "期末物理实验,physics,本校考点,一中,高一,1班,Wang Wu,物理,,ID-Wang Wu,NO-Wang "
      "Wu,\"=\"\"01\"\"\",2,,,,"
      "none,,,round1," +
          id2 + ",,",
      "期末物理实验,physics,本校考点,二中,高一,1班,Li Si,物理,,ID-Li Si,NO-Li "
      "Si,\"=\"\"01\"\"\",3,60,,,none,,,"
      "round2," +
          id3 + ",3,"};
  EXPECT_EQ(Lines(r.body), all);

  // sub2 is missing as in the grade list, and the row of sub3 loses its total of 60 and its rubric
  // score of 3. The column rubric_b stays because the finalized sub1 still fills it.
  const std::vector<std::string> graders = {
      all[0], all[1],
      "期末物理实验,physics,本校考点,二中,高一,1班,Li Si,物理,,ID-Li Si,NO-Li "
      "Si,\"=\"\"01\"\"\",3,,,,none,,,"
      "round2," +
          id3 + ",,"};
  EXPECT_EQ(Lines(Get(path, grader_).body), graders);

  // The filter leaves Li Si alone, so the file has a header and one row. No exported row has the
  // key b any more, and its column disappears.
  HttpResult filtered = Get(path + "?home_school_name=%E4%BA%8C%E4%B8%AD", staff_);
  EXPECT_EQ(Lines(filtered.body).size(), 2u);
  EXPECT_EQ(Lines(filtered.body)[0], std::string(kHeader) + ",rubric_a");

  // A task without submissions still gives a valid file with its header.
  HttpResult empty = Get(ItemPath("exam-tasks", f_.empty_task, "/grades/export.csv"));
  EXPECT_EQ(Lines(empty.body), (std::vector<std::string>{kHeader}));
}

TEST_F(GradesApi, StatsReportForManagersCountsEachAssignmentOnce) {
  // A claim held past the time-out is released by the report.
  Db().Exec(
      "INSERT INTO grading_assignments (exam_task_id, submission_id, round_no, role, user_id,"
      " status, created_at) VALUES ($1, $2, 1, 'grader', $3, 'pending',"
      " now() - interval '2 hours')",
      f_.task, f_.sub2, outsider_id_);
  HttpResult r = Get(ItemPath("exam-tasks", f_.task, "/grading-stats"), staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  json report = r.Json();
  // The released claim is on sub2 in group B although the figures below describe group A, so the
  // release is not limited to the reported group. Two hours is well past the 30 minutes given as
  // claim_timeout_minutes.
  EXPECT_EQ(report["expired_released"], 1);
  EXPECT_EQ(report["summary"]["total"], 2);  // the first room group, A
  EXPECT_EQ(report["summary"]["reviewed"], 1);
  EXPECT_EQ(report["progress_pct"], 50.0);
  EXPECT_EQ(report["finalized"], 1);
  // sub1 also reached round 2 but is finalized, so it does not count as escalated. That leaves
  // sub3, one of the two submissions in group A, or 50 percent.
  EXPECT_EQ(report["escalated_round2"], 1);
  EXPECT_EQ(report["escalation_rate"], 50.0);
  EXPECT_EQ(report["in_progress"], 1);  // over the whole task
  // Only the finalized 85 enters the histogram and the average; the 60 of sub3 is still open. With
  // a single score the standard deviation is left out.
  EXPECT_EQ(report["score_histogram"], (json{{"80-89", 1}}));
  EXPECT_EQ(report["avg_score"], 85.0);
  EXPECT_FALSE(report.contains("score_std_dev"));
  EXPECT_EQ(report["claim_timeout_minutes"], 30);
  // The grader, the arbiter and the teacher, who has an assignment but no post. The outsider is
  // gone with the released claim.
  EXPECT_EQ(report["active_graders"], 3);
  // Counts submitted assignments, so the arbiter's pending one on sub3 is not included.
  EXPECT_EQ(report["by_reviewer"], (json{{"阅卷甲", 2}, {"仲裁乙", 1}, {"suite_teacher", 1}}));
  // The arbiter has two posts in this task, and joining assignments with posts could list them
  // twice or double their figures. Collecting the matching rows into an array checks that there is
  // exactly one, with one submitted and one pending.
  json arbiter_rows = json::array();
  for (const json& w : report["reviewer_workload"]) {
    if (w["user_id"] == arbiter_id_) arbiter_rows.push_back(w);
  }
  EXPECT_EQ(arbiter_rows, (json::array({{{"user_id", arbiter_id_},
                                         {"name", "仲裁乙"},
                                         {"grading_role", "arbitrator"},
                                         {"submitted", 1},
                                         {"pending_claims", 1},
                                         {"avg_score_given", 85.0}}})));
  // The first row is the grader's, with (80 + 60) / 2 = 70.
  EXPECT_EQ(report["reviewer_workload"][0]["avg_score_given"], 70.0);
  std::vector<std::string> slots;
  for (const json& s : report["by_slot"]) slots.push_back(s["label"]);
  EXPECT_EQ(slots, (std::vector<std::string>{"第 1 场", "第 3 场"}));
  // Releasing a claim deletes its row; it does not just change the status.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM grading_assignments WHERE submission_id = $1", f_.sub2)[0]
          .as<int64_t>(),
      0);
}

TEST_F(GradesApi, StatsForGradersAndRefusals) {
  HttpResult r = Get(ItemPath("exam-tasks", f_.task, "/grading-stats"), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json body = r.Json();
  // Graders get two keys, the summary and an empty by_reviewer, so nothing about their colleagues'
  // work reaches them.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["by_reviewer"], json::object());
  EXPECT_EQ(body["summary"]["total"], 2);
  // Both of the grader's assignments are already submitted; the pending one on sub3 is the
  // arbiter's.
  EXPECT_EQ(body["summary"]["my_pending"], 0);

  EXPECT_EQ(Err(Get(ItemPath("exam-tasks", f_.task, "/grading-stats"), outsider_)), kNoGroup);
  // The same text for another reason: this task has no room group to report on.
  EXPECT_EQ(Err(Get(ItemPath("exam-tasks", f_.empty_task, "/grading-stats"))), kNoGroup);

  Db().Exec("UPDATE exam_tasks SET grading_mode = 'live' WHERE id = $1", f_.task);
  // The arbiter's whole-task post names no room group, and in live mode the call then fails with
  // this message, even though the arbiter also has a post in group A.
  HttpResult live = Get(ItemPath("exam-tasks", f_.task, "/grading-stats"), arbiter_);
  EXPECT_EQ(live.status, 500);
  EXPECT_EQ(Err(live), "现场阅卷必须绑定考场分组");
}

TEST_F(GradesApi, MyGradingTasksListEveryPostWithTheTasksPendingWork) {
  HttpResult r = Get("/api/v1/my-grading-tasks", arbiter_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json body = r.Json();
  EXPECT_EQ(body["total"], 3);
  EXPECT_EQ(body["page_size"], 3);
  // the draft task's post first (higher task ID), then the whole task before group A
  const json expected = {{"exam_task_id", f_.task},      {"task_name", "期末物理实验"},
                         {"exam_group_id", 0},           {"group_name", "全场"},
                         {"grading_role", "arbitrator"}, {"grading_mode", "post_exam"},
                         {"task_status", "finished"},    {"grading_review_policy", "double"},
                         {"my_pending_grader", 0},       {"my_pending_arbitrator", 1},
                         {"my_pending_chief", 0}};
  // A whole-task post is sent with group ID 0 and the name 全场 in place of a null group.
  EXPECT_EQ(body["items"][1], expected);
  EXPECT_EQ(body["items"][2]["group_name"], "A 考场");
  EXPECT_EQ(body["items"][2]["grading_role"], "grader");
  // Pending work is counted per task and not per post, so the grader post in group A also shows
  // the one arbitration that is waiting.
  EXPECT_EQ(body["items"][2]["my_pending_arbitrator"], 1);

  struct Case {
    std::string query;
    int total;
    int page_size;
  };
  // role=grader finds the post whose role is NULL. Sizes are limited to 200 here, not 100 as in
  // the grade list, and a size of 0 falls back to 20. A page past the end keeps the total of 3.
  const std::vector<Case> cases = {
      {"mode=post_exam", 2, 2}, {"mode=live", 0, 20},      {"role=grader", 1, 1},
      {"page=2", 3, 20},        {"page_size=500", 3, 200}, {"page_size=0", 3, 20},
  };
  for (const Case& c : cases) {
    const json page = Get("/api/v1/my-grading-tasks?" + c.query, arbiter_).Json();
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(page["page_size"], c.page_size) << c.query;
  }
  EXPECT_EQ(Get("/api/v1/my-grading-tasks", outsider_).Json()["page_size"], 20);
}

TEST_F(GradesApi, MyProctorTasksAndSlots) {
  Db().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id, role)"
      " VALUES ($1, $2, $4, 'chief'), ($1, $3, $4, 'proctor')",
      f_.task, f_.a, f_.b, proctor_id_);
  // Has neither a session nor an open check-in and must not appear in the slot list. The variable
  // is there to name the row, and the cast to void below keeps the compiler from warning about it.
  const int64_t quiet = Slot(f_.task, f_.a, 4, std::nullopt);
  const int64_t open = Slot(f_.task, f_.a, 5, std::nullopt, "open");
  (void)quiet;
  // Build does not keep the candidate IDs, so the row is looked up by its name, which is unique in
  // the fixture.
  const int64_t cand = Id("SELECT id FROM exam_candidates WHERE name = 'Zhang San'");
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '01')",
      f_.task, f_.slot1, f_.a, cand);
  // One event stands for one voided run, whatever it removed: voided_count becomes 1, while the 2
  // and the 1 in the payload come back as voided_submissions and voided_answers. The casts give
  // the parameters a type, which jsonb_build_object does not supply.
  Db().Exec(
      "INSERT INTO session_events (session_id, event_type, payload_json)"
      " VALUES ($1, 'exam_voided_reopen', jsonb_build_object('slot_id', $2::bigint,"
      " 'exam_group_id', $3::bigint, 'voided_subs', 2, 'voided_ans', 1))",
      f_.s1, f_.slot1, f_.a);

  const json tasks = Get("/api/v1/my-proctor-tasks", proctor_).Json();
  // The total and the page size count tasks, while items has an entry for each group the proctor
  // looks after, so one task gives two items.
  EXPECT_EQ(tasks["total"], 1);
  EXPECT_EQ(tasks["page_size"], 1);
  ASSERT_EQ(tasks["items"].size(), 2u);
  EXPECT_EQ(tasks["items"][0]["group_name"], "A 考场");
  EXPECT_EQ(tasks["items"][0]["proctor_role"], "chief");

  HttpResult r = Get("/api/v1/my-proctor-slots", proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json slots = r.Json();
  std::vector<int64_t> ids;
  for (const json& s : slots["items"]) ids.push_back(s["slot_id"].get<int64_t>());
  // The latest slot comes first, 5, 3, 2, 1, across both groups. Slot 4 is the quiet one and is
  // left out.
  EXPECT_EQ(ids, (std::vector<int64_t>{open, f_.slot3, f_.slot2, f_.slot1}));
  EXPECT_EQ(slots["items"][0]["slot_phase"], "checkin_open");
  EXPECT_EQ(slots["items"][0]["slot_phase_label"], "签到中");
  // A slot without a session has no session_id key. Its voided_count is still sent as 0, but the
  // list of voided sessions is omitted.
  EXPECT_FALSE(slots["items"][0].contains("session_id"));
  EXPECT_EQ(slots["items"][0]["voided_count"], 0);
  EXPECT_FALSE(slots["items"][0].contains("voided_sessions"));
  const json first = slots["items"][3];
  EXPECT_EQ(first["session_id"], f_.s1);
  EXPECT_EQ(first["session_status"], "finished");
  EXPECT_EQ(first["slot_phase"], "finished");
  EXPECT_EQ(first["group_checkin_count"], 1);
  EXPECT_EQ(first["voided_count"], 1);
  EXPECT_EQ(first["voided_sessions"][0]["voided_submissions"], 2);
  EXPECT_EQ(first["voided_sessions"][0]["voided_answers"], 1);

  // Once a page is asked for, the default size here is 50, not the 20 of the grading lists.
  EXPECT_EQ(Get("/api/v1/my-proctor-slots?page=1", proctor_).Json()["page_size"], 50);
  EXPECT_EQ(Get("/api/v1/my-proctor-slots?exam_task_id=" + std::to_string(f_.empty_task), proctor_)
                .Json()["total"],
            0);
  EXPECT_EQ(Get("/api/v1/my-proctor-tasks", grader_).status, 403);
}

}  // namespace
}  // namespace orvella::testing
