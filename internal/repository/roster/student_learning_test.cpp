/*
 * Runs the student learning queries against a real database. Each test plants rows with plain SQL
 * through the fixture's helpers, calls the repository functions for one student identity, and
 * compares the outcome with what was planted. Nearly all expectations are seen from me_; other_
 * owns the rows that must stay hidden and makes the calls that must be refused or come back empty.
 * Expected lists are compared in full, so an extra row or a changed order fails a test just as a
 * missing row does.
 */
#include "internal/repository/roster/student_learning.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pkg/text/text.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::StoreSuite;
using ojson = nlohmann::ordered_json;
using Opt = std::optional<std::string>;

// Fixture whose helpers insert one row each and return its id where later rows need it. They fill
// just the columns the tests depend on and leave the rest to the schema's defaults, so a new
// required column has to be added here.
class StudentLearning : public StoreSuite {
 protected:
  // Tables run from dependent to depended upon: submissions stand before sessions, org_students
  // before org_classes, and student_identities come last. Put a new table ahead of those its rows
  // refer to.
  StudentLearning()
      : StoreSuite({"learning_evidence_events",
                    "student_learning_states",
                    "school_semesters",
                    "class_textbook_assignments",
                    "curriculum_sections",
                    "curriculum_units",
                    "curriculum_textbooks",
                    "session_events",
                    "session_class_quiz_responses",
                    "session_class_quiz_questions",
                    "session_class_quizzes",
                    "session_exam_answers",
                    "session_devices",
                    "submission_step_markers",
                    "submission_files",
                    "submissions",
                    "exam_candidates",
                    "exam_slots",
                    "exam_groups",
                    "exam_tasks",
                    "sessions",
                    "class_experiment_assignments",
                    "lesson_plans",
                    "experiments",
                    "org_students",
                    "org_classes",
                    "majors",
                    "colleges",
                    "student_identities"}) {}
  // The base set-up has to run first, so that these rows are added after its own preparation. The
  // major must exist before a test calls Class(), which stores major_ in each class row.
  void SetUp() override {
    StoreSuite::SetUp();
    me_ = Identity("11010519491231002X");
    other_ = Identity("220102199001011234");
    const int64_t college =
        Id(Pool().Query("INSERT INTO colleges (name) VALUES ('初中部') RETURNING id"));
    major_ = Id(Pool().Query(
        "INSERT INTO majors (college_id, name) VALUES ($1, '八年级') RETURNING id", college));
  }

  static pg::Pool& Pool() { return pool(); }
  // Reads the first column of the first row, so the statement must return a row and have the id in
  // front, as INSERT ... RETURNING id does.
  static int64_t Id(const pg::Result& r) { return r[0][0].as<int64_t>(); }

  // One parameter fills both the raw and the normalised card number, so callers should pass a card
  // that is already in normalised form.
  int64_t Identity(const std::string& card) {
    return Id(Pool().Query(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ($1, $1) RETURNING id",
        card));
  }
  // The default grade matters to the pending quiz test, where lessons are matched to a class by
  // grade as well as by name.
  int64_t Class(const std::string& name, const std::string& grade = "八年级") {
    return Id(Pool().Query(
        "INSERT INTO org_classes (major_id, name, grade) VALUES ($1, $2, $3) RETURNING id", major_,
        name, grade));
  }
  // The counter is static, so student numbers run on as S1, S2, S3 across tests and never repeat
  // within a run. Passing active as false models a student who has left the class but whose
  // enrolment row remains.
  int64_t Enrol(int64_t org_class, int64_t identity, bool active = true) {
    static int n = 0;
    return Id(Pool().Query(
        "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id, is_active)"
        " VALUES ($1, $2, '张三', $3, $4) RETURNING id",
        org_class, "S" + std::to_string(++n), identity, active));
  }
  // The fixed summary 'sum' is read back by the experiment detail test, so change both together.
  int64_t Experiment(const std::string& name) {
    return Id(
        Pool().Query("INSERT INTO experiments (name, subject, summary) VALUES ($1, 'physics', "
                     "'sum') RETURNING id",
                     name));
  }
  // Sets the name alone; the detail test relies on the column defaults for the sections and the
  // publishing time.
  int64_t Plan(const std::string& name) {
    return Id(Pool().Query("INSERT INTO lesson_plans (name) VALUES ($1) RETURNING id", name));
  }
  // Without a plan the column is stored as NULL, which lets a test check how the plan is found
  // when one class has it and another doesn't.
  void Assign(int64_t org_class, int64_t experiment, int sort, std::optional<int64_t> plan = {}) {
    Pool().Exec(
        "INSERT INTO class_experiment_assignments (org_class_id, experiment_id, sort_order,"
        " lesson_plan_id) VALUES ($1, $2, $3, $4)",
        org_class, experiment, sort, plan);
  }
  // Times are passed as optional text and cast in SQL, so an absent one stays NULL and the session
  // counts as not started or not ended. The experiment may be absent too.
  int64_t Session(std::optional<int64_t> experiment, const std::string& type = "lesson",
                  Opt started = {}, Opt ended = {}) {
    return Id(Pool().Query(
        "INSERT INTO sessions (session_type, experiment_id, lab_id, started_at, ended_at)"
        " VALUES ($1, $2, 1, $3::timestamptz, $4::timestamptz) RETURNING id",
        type, experiment, started, ended));
  }
  // Filled by position in the tests, so the order of the fields is part of its use: inserting a
  // field in the middle would shift the values of the existing initialisers.
  struct Sub {
    int64_t session;
    std::optional<int64_t> identity;
    std::string status = "submitted";
    std::optional<int> score;
    Opt submitted;
    // The default applies only when an initialiser stops before this field. Writing {} in its
    // place gives an empty optional instead, which Submission() then stores as the current time.
    Opt updated = std::string("2026-03-01T08:00:00Z");
    std::string seat;
    std::optional<int64_t> candidate;
  };
  // Gives every submission its own device id, dev-1, dev-2 and so on, so two submissions in one
  // session don't share a device. A test that needs the id has to read it back from the row.
  int64_t Submission(const Sub& s) {
    static int n = 0;
    return Id(
        Pool().Query("INSERT INTO submissions (session_id, device_id, seat_no, status, score,"
                     " student_identity_id, submitted_at, updated_at, exam_candidate_id)"
                     " VALUES ($1, $2, $3, $4, $5, $6, $7::timestamptz, COALESCE($8::timestamptz, "
                     "now()), $9) RETURNING id",
                     s.session, "dev-" + std::to_string(++n), s.seat, s.status, s.score, s.identity,
                     s.submitted, s.updated, s.candidate));
  }

  // Projects the rows onto one id field, keeping their order, so a single comparison checks
  // membership, duplicates and sorting together.
  template <typename T, typename F>
  static std::vector<int64_t> Column(const std::vector<T>& rows, F field) {
    std::vector<int64_t> out;
    for (const T& r : rows) out.push_back(field(r));
    return out;
  }
  // An absent time becomes an empty string, so a missing value shows up as a readable mismatch
  // rather than a dereference of an empty optional.
  static std::string Time(const std::optional<std::chrono::system_clock::time_point>& t) {
    return t ? text::FormatRFC3339(*t) : "";
  }
  int64_t me_ = 0, other_ = 0, major_ = 0;
};

TEST_F(StudentLearning, ExperimentsMergeAssignmentsAndOwnRecords) {
  const int64_t c1 = Class("1班");
  const int64_t c2 = Class("2班");
  const int64_t left = Class("9班");
  Enrol(c1, me_);
  Enrol(c2, me_);
  // The inactive enrolment must contribute nothing: 旧班实验 is assigned to this class alone and would
  // appear as a fourth item if inactive rows were read.
  Enrol(left, me_, /*active=*/false);
  const int64_t lens = Experiment("透镜");
  const int64_t circuit = Experiment("电路");
  const int64_t done_only = Experiment("浮力");
  const int64_t old_class = Experiment("旧班实验");
  const int64_t plan = Plan("教案");
  // 透镜 is assigned to both active classes and must come back as one item, with both class names
  // joined, sort order 3 rather than 5, and the plan taken from the second class.
  Assign(c1, lens, 3);
  Assign(c2, lens, 5, plan);  // fills the plan that the first assignment lacks
  Assign(c2, circuit, 4);
  Assign(left, old_class, 1);

  // 浮力: done, not assigned; 透镜: the newest own submission is still uploading; 电路: another
  // student's work does not count.
  const int64_t s_buoy = Session(done_only);
  const int64_t s_lens = Session(lens);
  Submission({s_buoy, me_, "submitted", std::nullopt});
  Submission({s_lens, me_, "reviewed", 90, {}, std::string("2026-03-01T08:00:00Z")});
  // Updated a day after the reviewed row, so this one sets the item's status. Having no score it
  // yields in_progress, even though the older submission was scored 90.
  const int64_t latest =
      Submission({s_lens, me_, "uploading", std::nullopt, {}, std::string("2026-03-02T08:00:00Z")});
  Submission({Session(circuit), other_, "submitted", 50});

  std::vector<StudentLearningExperiment> items = ListStudentLearningExperiments(store(), me_);
  ASSERT_EQ(items.size(), 3u);
  // The order follows sort_order: 0 for 浮力, which has no assignment, then 3 for 透镜 and 4 for 电路.
  EXPECT_EQ(Column(items, [](const auto& i) { return i.experiment_id; }),
            (std::vector<int64_t>{done_only, lens, circuit}));
  EXPECT_EQ(items[0].source, "record");
  EXPECT_EQ(items[0].status, "completed");  // submitted without a score
  EXPECT_EQ(items[0].sort_order, 0);
  EXPECT_FALSE(items[0].latest_score);

  EXPECT_EQ(items[1].source, "both");
  EXPECT_EQ(items[1].status, "in_progress");
  EXPECT_EQ(items[1].latest_submission_id, latest);
  EXPECT_EQ(items[1].org_class_name, "1班、2班");
  EXPECT_EQ(items[1].sort_order, 3);
  EXPECT_EQ(items[1].lesson_plan_id, plan);
  EXPECT_EQ(items[1].lesson_plan_name, "教案");

  EXPECT_EQ(items[2].source, "assignment");
  EXPECT_EQ(items[2].status, "assigned");
  EXPECT_FALSE(items[2].latest_submission_id);

  // A score makes the experiment completed whatever the status.
  Pool().Exec("UPDATE submissions SET score = 10 WHERE id = $1", latest);
  EXPECT_EQ(ListStudentLearningExperiments(store(), me_)[1].status, "completed");
  // An identity id well beyond those created here gives an empty list, not an exception.
  EXPECT_TRUE(ListStudentLearningExperiments(store(), other_ + 1000).empty());
}

TEST_F(StudentLearning, ExperimentDetailOnlyForTheStudentsExperiments) {
  const int64_t c1 = Class("1班");
  Enrol(c1, me_);
  const int64_t lens = Experiment("透镜");
  const int64_t stranger = Experiment("未布置");
  const int64_t plan = Plan("教案");
  Assign(c1, lens, 1, plan);

  StudentLearningExperimentDetail d = GetStudentLearningExperimentDetail(store(), me_, lens);
  EXPECT_EQ(d.experiment_name, "透镜");
  EXPECT_EQ(d.summary, "sum");
  ASSERT_TRUE(d.lesson_plan);
  EXPECT_EQ(d.lesson_plan->id, plan);
  EXPECT_EQ(d.lesson_plan->name, "教案");
  // Compared as parsed JSON, so spacing in the stored text doesn't matter; a plan created without
  // sections reads as an empty array.
  EXPECT_EQ(ojson::parse(d.lesson_plan->sections_json), ojson::array());
  EXPECT_FALSE(d.lesson_plan->published_at);

  // Three different causes end in the same NotFound: the experiment exists but isn't assigned to
  // the student, it is assigned but the caller isn't enrolled in that class, and the id doesn't
  // exist. A caller therefore can't tell a hidden experiment from an absent one.
  EXPECT_THROW(GetStudentLearningExperimentDetail(store(), me_, stranger), NotFound);
  EXPECT_THROW(GetStudentLearningExperimentDetail(store(), other_, lens), NotFound);
  EXPECT_THROW(GetStudentLearningExperimentDetail(store(), me_, stranger + 100), NotFound);
}

// Ownership: own identity, own candidate, or the candidate of the submission's own slot at its
// seat; only submitted and reviewed work, each once, newest activity first.
TEST_F(StudentLearning, GradesFollowOwnershipStatusAndOrder) {
  const int64_t exp = Experiment("透镜");
  const int64_t task =
      Id(Pool().Query("INSERT INTO exam_tasks (name) VALUES ('期中') RETURNING id"));
  const int64_t group =
      Id(Pool().Query("INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id", task));
  // Creates an exam session and the slot bound to it, returning slot id first and session id
  // second. The pair is needed because candidates refer to the slot while submissions refer to the
  // session.
  auto slot = [&](int no) {
    const int64_t session = Session(exp, "exam");
    const int64_t id =
        Id(Pool().Query("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
                        " VALUES ($1, $2, $3, $4) RETURNING id",
                        task, group, no, session));
    return std::pair<int64_t, int64_t>{id, session};
  };
  // A candidate without a slot belongs to the group but to no particular session, which is what
  // makes the shared seat 03 below ambiguous.
  auto candidate = [&](std::optional<int64_t> slot_id, const std::string& seat,
                       std::optional<int64_t> identity) {
    return Id(Pool().Query(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " student_identity_id) VALUES ($1, $2, $3, $4, $5) RETURNING id",
        task, group, slot_id, seat, identity));
  };
  auto [morning, s_morning] = slot(1);
  auto [afternoon, s_afternoon] = slot(2);
  const int64_t my_cand = candidate(morning, "07", me_);
  candidate(afternoon, "07", other_);  // the afternoon seat 07 is someone else's
  candidate(std::nullopt, "03", me_);  // two unslotted candidates share seat 03
  candidate(std::nullopt, "03", other_);

  const int64_t lesson = Session(exp, "lesson", std::string("2026-03-01T08:00:00Z"),
                                 std::string("2026-03-01T08:45:30Z"));
  const int64_t own =
      Submission({lesson, me_, "submitted", 80, std::string("2026-03-01T09:00:00Z")});
  // Ownership here rests on the candidate id alone: there is no identity, the seat is empty, and
  // the session is the afternoon one although the candidate sits in the morning slot.
  const int64_t by_cand = Submission({s_afternoon,
                                      std::nullopt,
                                      "reviewed",
                                      70,
                                      std::string("2026-03-03T09:00:00Z"),
                                      {},
                                      "",
                                      my_cand});
  // Neither identity nor candidate is stored. The session leads to the morning slot, and seat 07
  // in that slot leads to the student's candidate.
  const int64_t by_seat = Submission(
      {s_morning, std::nullopt, "submitted", 60, std::string("2026-03-02T09:00:00Z"), {}, "07"});
  Submission({s_afternoon,
              std::nullopt,
              "submitted",
              50,
              std::string("2026-03-04T09:00:00Z"),
              {},
              "07"});  // another student's seat in that slot
  // No candidate in the morning slot has seat 03, and the two unslotted ones belong to different
  // students, so the work must be credited to neither.
  Submission({s_morning,
              std::nullopt,
              "submitted",
              40,
              std::string("2026-03-05T09:00:00Z"),
              {},
              "03"});  // ambiguous seat
  // The student's own row, left out purely for its status. All four rows that must not be listed
  // carry later submission times than the three that must, so one let through would come out in
  // front.
  Submission({lesson, me_, "uploading", 30, std::string("2026-03-06T09:00:00Z")});
  Submission({lesson, other_, "submitted", 20, std::string("2026-03-07T09:00:00Z")});

  std::vector<StudentGrade> grades = ListStudentGrades(store(), me_);
  // Newest submission first: 3 March by candidate, 2 March by seat, 1 March by identity.
  EXPECT_EQ(Column(grades, [](const auto& g) { return g.submission_id; }),
            (std::vector<int64_t>{by_cand, by_seat, own}));
  ASSERT_EQ(grades.size(), 3u);
  EXPECT_EQ(grades[0].exam_task_name, "期中");
  EXPECT_EQ(grades[2].session_type, "lesson");
  EXPECT_FALSE(grades[2].exam_task_id);
  // From 08:00:00 to 08:45:30 is 45 × 60 + 30 = 2730 seconds.
  EXPECT_EQ(grades[2].duration_seconds, 2730);
  EXPECT_EQ(Time(grades[2].started_at), "2026-03-01T08:00:00Z");
  EXPECT_EQ(grades[2].has_report, false);

  // The single-submission check has to agree with the list for all three ways of owning work, and
  // has to refuse the other student each time.
  for (int64_t id : {own, by_cand, by_seat}) {
    EXPECT_TRUE(SubmissionOwnedByStudent(store(), id, me_)) << id;
    EXPECT_FALSE(SubmissionOwnedByStudent(store(), id, other_)) << id;
  }
}

// The two refusals differ on purpose: the student's own unfinished work gives
// SubmissionNotEditable, while another student's work gives NotFound even though its status would
// allow a report.
TEST_F(StudentLearning, ReportOnlyOnOwnFinishedWork) {
  const int64_t lesson = Session(Experiment("透镜"));
  const int64_t reviewed = Submission({lesson, me_, "reviewed"});
  const int64_t uploading = Submission({lesson, me_, "uploading"});
  const int64_t theirs = Submission({lesson, other_, "submitted"});

  // The leading spaces and the trailing newline are there to show that the text is stored exactly
  // as given, without trimming.
  UpdateStudentSubmissionReport(store(), me_, reviewed, "  我的报告\n");
  EXPECT_THROW(UpdateStudentSubmissionReport(store(), me_, uploading, "x"), SubmissionNotEditable);
  EXPECT_THROW(UpdateStudentSubmissionReport(store(), me_, theirs, "x"), NotFound);

  // Ordering by id returns the rows as they were inserted: reviewed, uploading, theirs. The last
  // two must still be empty, which shows that a refused call wrote no text before it threw.
  pg::Result r = Pool().Query(
      "SELECT id, COALESCE(student_report, ''), student_report_at IS NOT NULL FROM submissions"
      " ORDER BY id");
  EXPECT_EQ(r[0][1].as<std::string>(), "  我的报告\n");
  EXPECT_TRUE(r[0][2].as<bool>());
  EXPECT_EQ(r[1][1].as<std::string>(), "");
  EXPECT_EQ(r[2][1].as<std::string>(), "");
  // Index 0 is the reviewed submission, the only one listed for this student, since the uploading
  // one is left out of the grades.
  EXPECT_EQ(ListStudentGrades(store(), me_)[0].has_report, true);
}

TEST_F(StudentLearning, SubmissionDetailWithFilesQuizzesAndEvents) {
  const int64_t exp = Experiment("透镜");
  // The first step has no order and the second has no title, so both fallbacks are covered: the
  // first takes its position, 1, and the second is titled from its order as 步骤 5. The update needs
  // no condition because the test has a single experiment.
  Pool().Exec("UPDATE experiments SET steps_json = '[{\"title\": \"连接电路\"}, {\"order\": 5}]'");
  const int64_t session = Session(exp, "exam", std::string("2026-03-01T08:00:00Z"),
                                  std::string("2026-03-01T08:10:00Z"));
  const int64_t task = Id(Pool().Query(
      "INSERT INTO exam_tasks (name, experiment_id) VALUES ('期中', $1) RETURNING id", exp));
  Pool().Exec(
      "WITH g AS (INSERT INTO exam_groups (exam_task_id) VALUES ($1) RETURNING id)"
      " INSERT INTO exam_slots (exam_task_id, exam_group_id, session_id)"
      " SELECT $1, g.id, $2 FROM g",
      task, session);
  // Still uploading, so it wouldn't appear among the grades, yet its owner can open the detail.
  const int64_t sub = Submission({session, me_, "uploading", std::nullopt, {}, {}, "A07"});
  // The device id was made up inside Submission(), and the session device, the answers and one of
  // the events below must carry the same value to be linked to this submission.
  const std::string device =
      Pool().QueryRow("SELECT device_id FROM submissions WHERE id = $1", sub)[0].as<std::string>();
  Pool().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
      " VALUES ($1, 'video_main', 'videos', 'a/b.mp4')",
      sub);
  // Ties the device to seat id 11 and seat number A07; the exam answers and the quiz response
  // below are stored under that seat id.
  Pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no)"
      " VALUES ($1, $2, 11, 'A07')",
      session, device);
  Pool().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, answers_json, status,"
      " submitted_at) VALUES ($1, 11, $2, '{\"q1\": \"A\"}', 'submitted', now())",
      session, device);
  const int64_t quiz =
      Id(Pool().Query("INSERT INTO session_class_quizzes (session_id, title, status) VALUES ($1, "
                      "'随堂测', 'active')"
                      " RETURNING id",
                      session));
  Pool().Exec("INSERT INTO session_class_quiz_questions (quiz_id, title) VALUES ($1, '题一')",
              quiz);
  // The response of seat 11 has an empty device id, so only the seat can link it to the student.
  // Seat 12 answers the same quiz from another device, and its {"a": 1} must not be returned.
  Pool().Exec(
      "INSERT INTO session_class_quiz_responses (quiz_id, session_id, seat_id, device_id,"
      " answers_json) VALUES ($1, $2, 11, '', '{}'), ($1, $2, 12, 'other', '{\"a\": 1}')",
      quiz, session);
  // One planted session event; listed tells whether the student's detail is expected to show it.
  struct Event {
    std::string type;
    std::string payload;
    bool listed;
  };
  // An event is shown when its payload is empty or names this student's seat, device or
  // submission. The seat number matches after trimming, " A07 " against A07. The submission id
  // matches as a JSON number but not as a string, and a payload that names none of these, or isn't
  // an object, keeps the event out.
  const std::vector<Event> events = {
      {"session_started", "", true},
      {"exam_extend", "{\"minutes\": 5}", false},
      {"seat_flagged", "{\"seat_no\": \" A07 \"}", true},
      {"seat_flagged", "{\"seat_no\": \"A08\"}", false},
      {"device_lost", "{\"device_id\": \"" + device + "\"}", true},
      {"score_set", "{\"submission_id\": " + std::to_string(sub) + "}", true},
      {"score_set", "{\"submission_id\": \"" + std::to_string(sub) + "\"}", false},
      {"odd", "[1]", false},
  };
  // Collected in insertion order, so the comparison further down also fixes the order in which
  // events are returned.
  std::vector<std::string> want;
  for (const Event& e : events) {
    // The empty payload of session_started is turned into {} by NULLIF and COALESCE, because an
    // empty string can't be cast to jsonb.
    Pool().Exec(
        "INSERT INTO session_events (session_id, event_type, payload_json)"
        " VALUES ($1, $2, COALESCE(NULLIF($3, ''), '{}')::jsonb)",
        session, e.type, e.payload);
    if (e.listed) want.push_back(e.type);
  }

  StudentSubmissionDetail d = GetStudentSubmissionDetail(store(), me_, sub);
  EXPECT_EQ(d.seat_no, "A07");
  ASSERT_EQ(d.files.size(), 1u);
  EXPECT_EQ(d.files[0].bucket, "videos");
  EXPECT_EQ(d.files[0].object_key, "a/b.mp4");
  // Markers generated from the exam experiment's steps over the session's ten minutes, once.
  const ojson want_markers = {
      {{"step_order", 1}, {"step_title", "连接电路"}, {"start_ms", 0}, {"end_ms", 300000}},
      {{"step_order", 5}, {"step_title", "步骤 5"}, {"start_ms", 300000}, {"end_ms", 600000}}};
  // Reduces the markers to the four fields that can be predicted and checks on the way that each
  // belongs to this submission. The expected times come from 600000 ms shared by two steps, 300000
  // each.
  auto strip = [&](const std::vector<StepMarker>& markers) {
    ojson out = ojson::array();
    for (const StepMarker& m : markers) {
      EXPECT_EQ(m.submission_id, sub);
      out.push_back(ojson{{"step_order", m.step_order},
                          {"step_title", m.step_title},
                          {"start_ms", m.start_ms},
                          {"end_ms", m.end_ms}});
    }
    return out;
  };
  EXPECT_EQ(strip(d.step_markers), want_markers);
  // A second read must give the same two markers; if each read added its own set, four would come
  // back here.
  EXPECT_EQ(strip(GetStudentSubmissionDetail(store(), me_, sub).step_markers), want_markers);
  ASSERT_TRUE(d.exam_answers);
  EXPECT_EQ(ojson::parse(*d.exam_answers), ojson({{"q1", "A"}}));
  ASSERT_EQ(d.class_quizzes.size(), 1u);
  ASSERT_TRUE(d.class_quizzes[0].answers_json);
  // An empty object is a real answer from seat 11, so it must be present and distinct from having
  // no response at all.
  EXPECT_EQ(ojson::parse(*d.class_quizzes[0].answers_json), ojson::object());
  ASSERT_EQ(d.class_quizzes[0].questions.size(), 1u);
  EXPECT_EQ(d.class_quizzes[0].questions[0].title, "题一");
  std::vector<std::string> got;
  for (const auto& e : d.session_events) got.push_back(e.event_type);
  EXPECT_EQ(got, want);

  EXPECT_THROW(GetStudentSubmissionDetail(store(), other_, sub), NotFound);
  EXPECT_THROW(GetStudentSubmissionDetail(store(), me_, sub + 100), NotFound);
}

// Learning states over a textbook with two sections (and one disabled), for the self-learning
// and the pending views.
TEST_F(StudentLearning, SelfAndPendingLearning) {
  const int64_t c1 = Class("3班");
  const int64_t roster = Enrol(c1, me_);
  const int64_t book = Id(Pool().Query(
      "INSERT INTO curriculum_textbooks (code, name, subject_code) VALUES ('b1', '物理八上',"
      " 'physics') RETURNING id"));
  // Has an empty name and no sections, to cover the fallback title and rates that would otherwise
  // divide by zero.
  const int64_t empty_book = Id(
      Pool().Query("INSERT INTO curriculum_textbooks (code, name) VALUES ('b2', '') RETURNING id"));
  // The sort orders reverse the order of creation, so the empty book must come back as books[0]
  // and the physics book as books[1].
  Pool().Exec(
      "INSERT INTO class_textbook_assignments (org_class_id, textbook_id, sort_order)"
      " VALUES ($1, $2, 2), ($1, $3, 1)",
      c1, book, empty_book);
  const int64_t unit = Id(Pool().Query(
      "INSERT INTO curriculum_units (textbook_id, code, title) VALUES ($1, 'u1', '第一章')"
      " RETURNING id",
      book));
  // The chapter_id column of a section holds the id of a curriculum_units row, and that unit's
  // title is what later appears as unit_title.
  const int64_t sec1 = Id(Pool().Query(
      "INSERT INTO curriculum_sections (chapter_id, code, title, seq) VALUES ($1, 's1', '声音', 1)"
      " RETURNING id",
      unit));
  const int64_t sec2 = Id(Pool().Query(
      "INSERT INTO curriculum_sections (chapter_id, code, title, seq) VALUES ($1, 's2', '光', 2)"
      " RETURNING id",
      unit));
  // The disabled section must not be counted: the book is expected to have two nodes, and both
  // rates are fractions of two.
  Pool().Exec(
      "INSERT INTO curriculum_sections (chapter_id, code, title, seq, enabled)"
      " VALUES ($1, 's3', '停用', 3, false)",
      unit);
  // Not marked as current yet, so the first round of calls resolves to no semester; the test marks
  // it later to switch the same queries over.
  const int64_t sem = Id(Pool().Query(
      "INSERT INTO school_semesters (name, start_date, end_date) VALUES ('秋', '2026-09-01',"
      " '2027-01-31') RETURNING id"));
  // Stores a state for one section; whether the semester is absent or set decides which round of
  // calls below sees it.
  auto state = [&](int64_t node, std::optional<int64_t> semester, const std::string& status) {
    Pool().Exec(
        "INSERT INTO student_learning_states (org_class_id, org_student_id, textbook_id,"
        " semester_id, node_type, node_id, status) VALUES ($1, $2, $3, $4, 'section', $5, $6)",
        c1, roster, book, semester, node, status);
  };
  state(sec1, std::nullopt, "remedial");  // no semester
  state(sec2, sem, "mastered");
  // Evidence tied to no textbook, node or semester, which must still be listed for the student.
  Pool().Exec(
      "INSERT INTO learning_evidence_events (org_class_id, org_student_id, evidence_type, title,"
      " payload) VALUES ($1, $2, 'quiz', '小测', '{}')",
      c1, roster);

  // No current semester: the rows stored without a semester.
  StudentSelfLearning self = ListStudentSelfLearning(store(), me_, std::nullopt);
  EXPECT_FALSE(self.semester_id);
  ASSERT_EQ(self.books.size(), 2u);
  EXPECT_EQ(self.books[0].textbook_name, "未命名教材");
  EXPECT_EQ(self.books[0].node_count, 0);
  EXPECT_EQ(self.books[0].coverage_rate, 0.0);
  const LearningBook& b = self.books[1];
  EXPECT_EQ(b.node_count, 2);
  EXPECT_EQ(b.mastered, 0);
  // One of the two sections has been started, so coverage is 1 / 2 = 0.5. Remedial counts as
  // covered but not as mastered.
  EXPECT_EQ(b.coverage_rate, 0.5);
  ASSERT_EQ(b.states.size(), 2u);
  EXPECT_EQ(b.states[0].status, "remedial");
  // The second section's only stored state belongs to the semester, so here it gets a filled-in
  // entry with id 0 and source system. Readers can therefore expect one state per enabled section,
  // stored or not.
  EXPECT_EQ(b.states[1].status, "not_started");
  EXPECT_EQ(b.states[1].source, "system");
  EXPECT_EQ(b.states[1].node_title, "光");
  EXPECT_EQ(b.states[1].id, 0);
  ASSERT_EQ(self.evidence.size(), 1u);
  EXPECT_EQ(self.evidence[0].title, "小测");

  // Only remedial states count as pending, so the section that was never started is absent from
  // the list.
  StudentPendingLearning pending = ListStudentPendingLearning(store(), me_);
  ASSERT_EQ(pending.remedial_nodes.size(), 1u);
  EXPECT_EQ(pending.remedial_nodes[0].node_id, sec1);
  EXPECT_EQ(pending.remedial_nodes[0].node_title, "声音");
  EXPECT_EQ(pending.remedial_nodes[0].unit_title, "第一章");
  EXPECT_EQ(pending.hint, kPendingLearningHint);

  // With the semester current, its rows count instead.
  Pool().Exec("UPDATE school_semesters SET is_current = true WHERE id = $1", sem);
  // The argument is still empty, but now the current semester is picked up. The mastered state
  // comes into view, 1 of 2 sections, and the remedial one stored without a semester drops out,
  // which also empties the pending list.
  self = ListStudentSelfLearning(store(), me_, std::nullopt);
  EXPECT_EQ(self.semester_id, sem);
  EXPECT_EQ(self.books[1].mastered, 1);
  EXPECT_EQ(self.books[1].mastery_rate, 0.5);
  EXPECT_TRUE(ListStudentPendingLearning(store(), me_).remedial_nodes.empty());

  // Open quizzes of running lessons of the class (grade and class name contained, any case).
  auto lesson = [&](const std::string& grade, const std::string& cls, const std::string& status) {
    return Id(
        Pool().Query("INSERT INTO sessions (session_type, status, lab_id, grade, class_name)"
                     " VALUES ('lesson', $1, 1, $2, $3) RETURNING id",
                     status, grade, cls));
  };
  auto quiz = [&](int64_t session, const std::string& status) {
    return Id(Pool().Query(
        "INSERT INTO session_class_quizzes (session_id, title, status) VALUES ($1, 'q', $2)"
        " RETURNING id",
        session, status));
  };
  // The lesson's texts are longer than the class's own: 初二八年级 contains 八年级, and 八年级3班 contains 3班.
  // Each of the four quizzes after it breaks exactly one condition, in turn the quiz status, the
  // class name, the lesson status and the grade.
  const int64_t match = quiz(lesson("初二八年级", "八年级3班", "running"), "active");
  quiz(lesson("八年级", "3班", "running"), "closed");
  quiz(lesson("八年级", "4班", "running"), "active");
  quiz(lesson("八年级", "3班", "ended"), "active");
  quiz(lesson("七年级", "3班", "running"), "active");
  pending = ListStudentPendingLearning(store(), me_);
  EXPECT_EQ(Column(pending.pending_quizzes, [](const auto& q) { return q.quiz_id; }),
            std::vector<int64_t>{match});

  // Identity 0 is rejected as an invalid argument, whereas a real identity without any enrolment
  // is an ordinary case that yields empty lists.
  EXPECT_THROW(ListStudentPendingLearning(store(), 0), std::runtime_error);
  StudentPendingLearning nobody = ListStudentPendingLearning(store(), other_);
  EXPECT_TRUE(nobody.remedial_nodes.empty());
  EXPECT_TRUE(nobody.pending_quizzes.empty());
}

}  // namespace
}  // namespace orvella::repository
