// A task's papers and the paper draw over HTTP: the replacement with its checks row by row (and
// nothing written on a refusal), canonical subject codes, sort orders and the task's own bank;
// the planning guard and missing tasks; the draw over every candidate with and without
// reshuffle, the paper derived from the task's own bank, seat-plan banks and the refusals that
// stop it part-way; and the paper a seat terminal receives in its session payload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Both the replacement and the draw answer with this text and a 409 when the task is "active" or
// "finished", so one constant serves both checks.
constexpr const char* kPaperGuard = "exam task cannot be modified in current status";

// Tests write their starting rows with SQL, act through Replace and Draw over HTTP, then read the
// tables back with StoredPapers, PaperOf and SubjectOf. That way a reply and the stored effect are
// checked separately. The server and its database are shared by the tests of the suite, so SetUp
// has to empty the tables before each one.
class ExamPapersApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    proctor_ = SeedStaff("ep_proctor", "proctor");
  }
  void SetUp() override {
    // Check-ins, candidates and slots go before the groups and tasks whose ids they carry, so a
    // foreign key between them would not stop the deletion. No staff table is listed, which lets
    // the proctor seeded once for the suite serve the tests that follow.
    DeleteRows({"exam_checkins", "session_exam_answers", "session_devices",
                "exam_slot_group_sessions", "exam_group_seat_plans", "exam_candidates",
                "exam_slots", "exam_groups", "exam_task_papers", "exam_tasks",
                "question_bank_items", "question_banks", "sessions", "client_devices", "seats",
                "labs"});
  }

  // Takes finished SQL without parameters, so the caller has to build any ids into the text.
  static int64_t Id(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // The status is written straight into the row, which lets a test begin with an "active" or
  // "finished" task without passing through the earlier states. Without own_bank the column is
  // NULL and the draw has no bank to derive a paper from.
  static int64_t Task(const std::string& subject, const std::string& status = "draft",
                      std::optional<int64_t> own_bank = std::nullopt) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_tasks (name, subject, status, question_bank_id)"
            " VALUES ('期末实验考', $1, $2, $3) RETURNING id",
            subject, status, own_bank)[0]
        .as<int64_t>();
  }
  // The default status is "enabled" because a replacement refuses a bank in "draft". The paper
  // number is NULL, which is what lets a test check that the reply leaves paper_no out.
  static int64_t Bank(const std::string& name, const std::string& subject,
                      const std::string& status = "enabled") {
    return Db()
        .QueryRow(
            "INSERT INTO question_banks (name, subject, status, paper_no)"
            " VALUES ($1, $2, $3, NULL) RETURNING id",
            name, subject, status)[0]
        .as<int64_t>();
  }
  // The sort order matters to the draw: a test that stops part-way relies on group 1 being walked
  // before group 2.
  static int64_t Group(int64_t task, int sort_order) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, name, sort_order) VALUES ($1, '考场', $2)"
            " RETURNING id",
            task, sort_order)[0]
        .as<int64_t>();
  }
  // $3 is used twice, so the name doubles as the student number and two candidates called alike in
  // one task would share it. An empty exam_subject is what the draw is expected to fill in, and a
  // NULL bank means the candidate has no paper yet.
  static int64_t Candidate(int64_t task, std::optional<int64_t> group, const std::string& name,
                           const std::string& seat_no, const std::string& exam_subject = "",
                           std::optional<int64_t> bank = std::nullopt) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no,"
            " seat_no, exam_subject, question_bank_id) VALUES ($1, $2, $3, $3, $4, $5, $6)"
            " RETURNING id",
            task, group, name, seat_no, exam_subject, bank)[0]
        .as<int64_t>();
  }
  static std::optional<int64_t> PaperOf(int64_t candidate) {
    pg::Row r =
        Db().QueryRow("SELECT question_bank_id FROM exam_candidates WHERE id = $1", candidate);
    // The NULL check comes before the conversion, since "no paper" has no integer value and must
    // stay distinct from a bank id.
    if (r[0].is_null()) return std::nullopt;
    return r[0].as<int64_t>();
  }
  static std::string SubjectOf(int64_t candidate) {
    return Db()
        .QueryRow("SELECT exam_subject FROM exam_candidates WHERE id = $1", candidate)[0]
        .as<std::string>();
  }
  // The stored rows as "subject:bank:sort" in ID order.
  static std::vector<std::string> StoredPapers(int64_t task) {
    std::vector<std::string> out;
    // Ordering by id shows the order in which the rows were inserted, so a list stored in another
    // order than it was sent fails the comparison even if its sort orders are right.
    for (const auto& r : Db().Query("SELECT paper_subject, question_bank_id, sort_order"
                                    " FROM exam_task_papers WHERE exam_task_id = $1 ORDER BY id",
                                    task)) {
      out.push_back(r[0].as<std::string>() + ":" + r[1].as<std::string>() + ":" +
                    r[2].as<std::string>());
    }
    return out;
  }
  // Builds the expected text in the form StoredPapers returns: subject "physics", bank 7 and sort
  // 2 give "physics:7:2".
  static std::string Row(const std::string& subject, int64_t bank, int sort) {
    return subject + ":" + std::to_string(bank) + ":" + std::to_string(sort);
  }
  // The status is left to the caller. Tests that depend on the list being stored assert 200
  // themselves.
  static HttpResult Replace(int64_t task, const json& papers) {
    return Put(ItemPath("exam-tasks", task, "/papers"), {{"papers", papers}});
  }
  // The query is appended to the path as it is, so it has to bring its own question mark, as in
  // "?reshuffle=1".
  static HttpResult Draw(int64_t task, const std::string& query = "") {
    return Post(ItemPath("exam-tasks", task, "/draw-papers" + query), json::object());
  }

  static inline httpclient::Headers proctor_;
};

// A valid list is stored first and compared again after the refusals. Starting from an empty list
// would not show whether a refused replacement had already deleted the old rows.
TEST_F(ExamPapersApi, ReplaceRefusesTheFirstFailingRowAndWritesNothing) {
  const int64_t phys = Bank("物理卷", "physics");
  const int64_t chem = Bank("化学卷", "chemistry");
  const int64_t draft_bank = Bank("草稿卷", "physics", "draft");
  const int64_t combined = Task("physchem");
  const int64_t blank = Task("");
  // nlohmann turns a list of key and value pairs into an object, and the outer braces make an
  // array holding that one object. The assertion matters because a failure here would leave
  // nothing to compare with later.
  ASSERT_EQ(Replace(combined, {{{"paper_subject", "physics"}, {"question_bank_id", phys}}}).status,
            200);
  const std::vector<std::string> before = StoredPapers(combined);

  // Row numbers in the errors count from 1: in "no bank" the first row is valid and the second is
  // named as "paper 2". "task without subject" sends 物理 and gets "physics" back, so the subject is
  // turned into its code before it is checked. The duplicate error names the bank and not the row.
  const struct {
    const char* name;
    int64_t task;
    json papers;
    std::string error;
  } cases[] = {
      {"combined subject",
       combined,
       {{{"paper_subject", "physchem"}, {"question_bank_id", phys}}},
       R"(paper subject "physchem" not allowed for task subject "physchem")"},
      {"task without subject",
       blank,
       {{{"paper_subject", "物理"}, {"question_bank_id", phys}}},
       R"(paper subject "physics" not allowed for task subject "")"},
      {"no bank",
       combined,
       {{{"paper_subject", "physics"}, {"question_bank_id", phys}}, {{"paper_subject", "physics"}}},
       "paper 2: question_bank_id required"},
      {"bank twice",
       combined,
       {{{"paper_subject", "chemistry"}, {"question_bank_id", chem}},
        {{"paper_subject", "chemistry"}, {"question_bank_id", chem}}},
       "duplicate question bank " + std::to_string(chem)},
      {"missing bank",
       combined,
       {{{"paper_subject", "physics"}, {"question_bank_id", phys}},
        {{"paper_subject", "chemistry"}, {"question_bank_id", chem + 1000}}},
       "paper 2: question bank not found"},
      {"bank not enabled",
       combined,
       {{{"paper_subject", "physics"}, {"question_bank_id", draft_bank}}},
       "paper 1: question bank must be enabled"},
      {"bank of another subject",
       combined,
       {{{"paper_subject", "physics"}, {"question_bank_id", chem}}},
       "paper 1: bank subject mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r = Replace(c.task, c.papers);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // Six of the cases aim at this task, and one comparison after the loop covers them, since a
  // write by any one of them would have changed the list.
  EXPECT_EQ(StoredPapers(combined), before);
  EXPECT_TRUE(StoredPapers(blank).empty());

  // The body check refuses a missing or empty list before the store is asked.
  for (const json& body : {json::object(), json{{"papers", json::array()}}}) {
    HttpResult r = Put(ItemPath("exam-tasks", combined, "/papers"), body);
    EXPECT_EQ(r.status, 400) << r.body;
    // Only the field's name is looked for, so the wording of the message may change without
    // breaking the test.
    EXPECT_NE(Err(r).find("papers"), std::string::npos) << r.body;
  }
  EXPECT_EQ(StoredPapers(combined), before);
}

// Covers what is derived when a row leaves something out or uses a subject's Chinese name, and
// that a second replacement removes the first list instead of adding to it.
TEST_F(ExamPapersApi, ReplaceStoresCodesPositionsAndTheFirstBank) {
  const int64_t chem1 = Bank("化学一卷", "chemistry");
  // This bank's own subject is 化学 and not the code. The row that uses it is accepted, so the
  // bank's subject is compared by its code too.
  const int64_t chem2 = Bank("化学二卷", "化学");
  const int64_t phys = Bank("物理卷", "physics");
  const int64_t task = Task("理化");
  // This list has to vanish: the next one holds physics as its second row, and a leftover would
  // show up as a fourth stored row.
  Replace(task, {{{"paper_subject", "physics"}, {"question_bank_id", phys}}});

  // The first two rows give no sort order and take their positions, 1 and 2. The third gives 0,
  // which counts as not given, so it is stored with 3.
  HttpResult r = Replace(
      task, {{{"paper_subject", "化学"}, {"question_bank_id", chem2}},
             {{"paper_subject", "physics"}, {"question_bank_id", phys}},
             {{"paper_subject", "chemistry"}, {"question_bank_id", chem1}, {"sort_order", 0}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(StoredPapers(task),
            (std::vector<std::string>{Row("chemistry", chem2, 1), Row("physics", phys, 2),
                                      Row("chemistry", chem1, 3)}));
  // The reply is ordered by subject, then sort order; names shown, missing paper numbers left out.
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 3u);
  // The chemistry rows have sort orders 1 and 3 and physics has 2. Sorting by subject first gives
  // chem2, chem1, physics, while sorting by sort order alone would put physics in the middle.
  EXPECT_EQ(items[0]["question_bank_id"], chem2);
  EXPECT_EQ(items[0]["question_bank_name"], "化学二卷");
  EXPECT_FALSE(items[0].contains("paper_no"));
  EXPECT_EQ(items[0]["exam_task_id"], task);
  EXPECT_EQ(items[1]["question_bank_id"], chem1);
  EXPECT_EQ(items[2]["paper_subject"], "physics");
  // The replacement's reply and a later read must agree item for item, so a client can use the
  // reply without reading again.
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/papers")).Json()["items"], items);

  // The first row given becomes the task's bank, whatever the sort orders say.
  r = Replace(task,
              {{{"paper_subject", "physics"}, {"question_bank_id", phys}, {"sort_order", 5}},
               {{"paper_subject", "chemistry"}, {"question_bank_id", chem1}, {"sort_order", 1}}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Sort orders given explicitly are kept as 5 and 1 and not renumbered by position.
  EXPECT_EQ(StoredPapers(task),
            (std::vector<std::string>{Row("physics", phys, 5), Row("chemistry", chem1, 1)}));
  EXPECT_EQ(
      Db().QueryRow("SELECT question_bank_id FROM exam_tasks WHERE id = $1", task)[0].as<int64_t>(),
      phys);
}

// Checks three kinds of refusal in turn: the task's status, a task that does not exist, and a role
// that may not handle papers.
TEST_F(ExamPapersApi, GuardMissingTasksAndRoles) {
  const int64_t phys = Bank("物理卷", "physics");
  const json papers = {{{"paper_subject", "physics"}, {"question_bank_id", phys}}};
  for (const char* status : {"active", "finished"}) {
    SCOPED_TRACE(status);
    const int64_t task = Task("physics", status);
    // Without a candidate the draw would have a second reason to refuse. With one, the 409 can be
    // put down to the task's status.
    Candidate(task, std::nullopt, "甲", "1");
    HttpResult r = Replace(task, papers);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(Err(r), kPaperGuard);
    r = Draw(task);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(Err(r), kPaperGuard);
  }
  const int64_t task = Task("physics", "scheduled");
  EXPECT_EQ(Replace(task, papers).status, 200);
  // An unused number and an id that is no number at all must give the same "not found" for both
  // writes.
  for (const std::string& id : {std::to_string(task + 1000), std::string("abc")}) {
    const std::string base = "/api/v1/exam-tasks/" + id;
    EXPECT_EQ(Err(Put(base + "/papers", {{"papers", papers}})), "not found");
    EXPECT_EQ(Err(Post(base + "/draw-papers", json::object())), "not found");
  }
  // An unknown task simply has no papers.
  HttpResult r = Get(ItemPath("exam-tasks", task + 1000, "/papers"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"items":[]})");
  // Papers are the exam managers'.
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/papers"), proctor_).status, 403);
  EXPECT_EQ(Draw(task).status, 400);  // no candidates; the admin may draw
  // The same draw gets 400 as admin and 403 as proctor, so the role is checked before the
  // candidates are looked for.
  EXPECT_EQ(Post(ItemPath("exam-tasks", task, "/draw-papers"), json::object(), proctor_).status,
            403);
}

// Draws repeatedly on the same six candidates, so the steps depend on their order: the refusals
// without reshuffle hold because the first draw has given everyone a paper.
TEST_F(ExamPapersApi, DrawGivesEveryCandidateAPaperOfItsSubject) {
  const int64_t a = Bank("物理一卷", "physics");
  const int64_t b = Bank("物理二卷", "physics");
  const int64_t task = Task("physics", "scheduled");
  ASSERT_EQ(Replace(task, {{{"paper_subject", "physics"}, {"question_bank_id", a}},
                           {{"paper_subject", "physics"}, {"question_bank_id", b}}})
                .status,
            200);
  const int64_t group = Group(task, 1);
  std::vector<int64_t> candidates;
  for (int i = 0; i < 6; ++i) {
    // Odd numbers go into the group and even ones have none, so both kinds must be reached by the
    // draw. The first candidate says 物理 and the others nothing, yet all six must end with the
    // stored code "physics". Both arms of the conditional need the type std::optional to compile.
    candidates.push_back(Candidate(task, i % 2 ? std::optional<int64_t>(group) : std::nullopt,
                                   "考生" + std::to_string(i), std::to_string(i),
                                   i == 0 ? "物理" : ""));
  }
  HttpResult r = Draw(task);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"assigned":6})");
  for (int64_t c : candidates) {
    ASSERT_TRUE(PaperOf(c).has_value());
    EXPECT_TRUE(*PaperOf(c) == a || *PaperOf(c) == b) << *PaperOf(c);
    EXPECT_EQ(SubjectOf(c), "physics");
  }

  // Without reshuffle (any value but "1" and "true") nobody needs a paper.
  for (const char* query : {"", "?reshuffle=yes", "?reshuffle=0"}) {
    r = Draw(task, query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(Err(r), "no candidates need paper assignment");
  }
  // Only the count is checked after a reshuffle, not that a paper changed, since a new draw may
  // well hit the same one of the two.
  for (const char* query : {"?reshuffle=1", "?reshuffle=true"}) {
    r = Draw(task, query);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"assigned":6})");
  }
  // A candidate without a paper is the only one drawn.
  Db().Exec("UPDATE exam_candidates SET question_bank_id = NULL WHERE id = $1", candidates[3]);
  // The other five keep their papers and are not counted, so the reply says 1 and not 6.
  EXPECT_EQ(Draw(task).body, R"({"assigned":1})");
  EXPECT_TRUE(PaperOf(candidates[3]).has_value());

  // Both papers are drawn: forty candidates all on one of two papers has odds of 2^-39.
  const int64_t many = Task("physics");
  Replace(many, {{{"paper_subject", "physics"}, {"question_bank_id", a}},
                 {{"paper_subject", "physics"}, {"question_bank_id", b}}});
  // Written in one statement, with name and student number both "c1" to "c40", and neither group
  // nor exam subject given.
  Db().Exec(
      "INSERT INTO exam_candidates (exam_task_id, name, student_no)"
      " SELECT $1, 'c' || n, 'c' || n FROM generate_series(1, 40) n",
      many);
  ASSERT_EQ(Draw(many).body, R"({"assigned":40})");
  // The first candidate may get either paper and each of the other 39 then has to match it, which
  // gives the odds above when both papers are equally likely.
  EXPECT_EQ(Db().QueryRow("SELECT count(DISTINCT question_bank_id) FROM exam_candidates"
                          " WHERE exam_task_id = $1",
                          many)[0]
                .as<int64_t>(),
            2);
}

// Compares a task whose bank has a single subject, which can serve as a paper, with one whose bank
// has a combined subject, which cannot.
TEST_F(ExamPapersApi, DrawDerivesThePaperFromTheTasksOwnBank) {
  const int64_t phys = Bank("物理卷", "physics");
  // The task names a bank but has no row in exam_task_papers, so a paper has to be derived before
  // anything can be drawn.
  const int64_t task = Task("physics", "grouping", phys);
  const int64_t cand = Candidate(task, std::nullopt, "甲", "1");
  HttpResult r = Draw(task);
  ASSERT_EQ(r.status, 200) << r.body;
  // The derived paper is stored as a row with sort order 1, and not merely used for this one draw.
  EXPECT_EQ(StoredPapers(task), std::vector<std::string>{Row("physics", phys, 1)});
  EXPECT_EQ(PaperOf(cand), phys);

  // "physchem" is not a paper subject, so this bank gives no paper, even though the candidate
  // below asks for physics and the bank's subject matches the task's.
  const int64_t combined_bank = Bank("理化卷", "physchem");
  const int64_t combined = Task("physchem", "draft", combined_bank);
  Candidate(combined, std::nullopt, "乙", "1", "physics");
  r = Draw(combined);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no exam papers configured");
  EXPECT_TRUE(StoredPapers(combined).empty());
}

// Three candidates differ in one thing each: a seat with a bank, a seat without one, and the same
// seat number outside the group.
TEST_F(ExamPapersApi, SeatPlanBankWinsOverTheDraw) {
  const int64_t phys = Bank("物理卷", "physics");
  const int64_t bound = Bank("座位卷", "physics");  // not a paper of the task
  const int64_t task = Task("physics");
  Replace(task, {{{"paper_subject", "physics"}, {"question_bank_id", phys}}});
  const int64_t group = Group(task, 1);
  // Seat 4 has a plan row with a NULL bank, which must count as no binding and leave its candidate
  // to the draw.
  Db().Exec(
      "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
      " question_bank_id) VALUES ($1, $2, '3', $3), ($1, $2, '4', NULL)",
      task, group, bound);
  const int64_t seated = Candidate(task, group, "甲", "3");
  const int64_t unbound = Candidate(task, group, "乙", "4");
  const int64_t elsewhere = Candidate(task, std::nullopt, "丙", "3");  // no group: no seat plan
  // The candidate served by the seat plan is counted with the two drawn ones, which makes 3.
  ASSERT_EQ(Draw(task).body, R"({"assigned":3})");
  EXPECT_EQ(PaperOf(seated), bound);
  // The exam subject is filled in even when the paper comes from the seat plan and not from the
  // task's list.
  EXPECT_EQ(SubjectOf(seated), "physics");
  EXPECT_EQ(PaperOf(unbound), phys);
  EXPECT_EQ(PaperOf(elsewhere), phys);
}

// The draw is not one all-or-nothing step: papers given before the refusal stay, and candidates
// after it are left without one.
TEST_F(ExamPapersApi, RefusalsStopTheDrawAndKeepWhatWasDrawn) {
  const int64_t phys = Bank("物理卷", "physics");
  // In a single-subject task an empty exam subject is filled in, but in "physchem" it could mean
  // either subject and is refused. 化学 is reported as "chemistry", because the code is looked up
  // before the papers are, and this task has a physics paper only.
  const struct {
    const char* name;
    std::string task_subject;
    std::string second_subject;  // the exam subject of the second candidate
    std::string error;
  } cases[] = {
      {"combined without subject", "physchem", "",
       "candidate 乙 requires exam_subject physics or chemistry"},
      {"combined, paperless subject", "physchem", "化学", "no papers for subject chemistry"},
      {"subject mismatch", "physics", "biology", "candidate 乙 exam_subject mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t task = Task(c.task_subject);
    ASSERT_EQ(Replace(task, {{{"paper_subject", "physics"}, {"question_bank_id", phys}}}).status,
              200);
    // Groups 1 and 2 fix the walk: 甲 is drawn, 乙 is refused, and 丙, who has no group, comes last
    // and is not reached. Only 乙 has a faulty subject.
    const int64_t first = Group(task, 1), second = Group(task, 2);
    const int64_t drawn = Candidate(task, first, "甲", "1", "physics");
    const int64_t stopped = Candidate(task, second, "乙", "1", c.second_subject);
    const int64_t after = Candidate(task, std::nullopt, "丙", "1", "physics");
    HttpResult r = Draw(task);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), c.error);
    EXPECT_EQ(PaperOf(drawn), phys);
    EXPECT_FALSE(PaperOf(stopped).has_value());
    EXPECT_FALSE(PaperOf(after).has_value());
  }
  // A task whose subject has no paper subjects at all.
  const int64_t blank = Task("", "draft", phys);  // its own bank gives it a physics paper
  Candidate(blank, std::nullopt, "丁", "1");
  // The task has a bank and a candidate, so neither of those can be the reason for the refusal.
  EXPECT_EQ(Err(Draw(blank)), "invalid task subject");
}

// Finds which paper a terminal gets by changing one source at a time. The order is a seated
// check-in, then the verified candidate, then the candidate planned for the seat, and last the
// session's own bank.
TEST_F(ExamPapersApi, SeatTerminalReceivesItsCandidatesPaper) {
  const Classroom room = MakeClassroom({.seat_nos = {"07"}, .type = "exam"});
  const int64_t verified_paper = Bank("核验卷", "physics");
  const int64_t seat_paper = Bank("座位卷", "physics");
  const int64_t session_paper = Bank("场次卷", "physics");
  Db().Exec("UPDATE sessions SET question_bank_id = $2 WHERE id = $1", room.session, session_paper);
  const int64_t task = Task("physics", "active");
  const int64_t group =
      Id("INSERT INTO exam_groups (exam_task_id, lab_id) VALUES (" + std::to_string(task) + ", " +
         std::to_string(room.lab) + ") RETURNING id");
  // The slot row ties the terminal's session to the task and the group, and through them to the
  // candidates below.
  const int64_t slot = Db().QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                               " session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                               task, group, room.session)[0]
                           .as<int64_t>();
  // The verified candidate has seat 12 and not the terminal's 07, so only the id stored on the
  // session's device leads to them.
  const int64_t verified = Candidate(task, group, "甲", "12");
  const int64_t at_seat = Candidate(task, group, "乙", "07", "", seat_paper);
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE session_id = $2", verified,
            room.session);
  // Each call asks the server again, so the tests below see the rows as they stand. A reply
  // without a bank becomes a null json, which equals none of the ids. EXPECT is used because
  // ASSERT cannot return from a lambda that has a value to return.
  const auto paper = [&]() -> json {
    HttpResult r = Srv().Get("/api/v1/device/session", TerminalHeaders(room.devices[0]));
    EXPECT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    return j.contains("question_bank") ? j["question_bank"]["id"] : json();
  };
  // The verified candidate has no paper: the candidate on the seat's.
  EXPECT_EQ(paper(), seat_paper);
  // A seated check-in decides who is on the seat; one no longer seated does not.
  const int64_t checked_paper = Bank("签到卷", "physics"), left_paper = Bank("离座卷", "physics");
  // Both candidates have an empty seat number, so they can be tied to seat 07 only through their
  // check-ins. The cancelled one is inserted last, so picking the newest check-in would give
  // left_paper and fail.
  for (const auto& [name, bank, status] :
       {std::tuple{"丙", checked_paper, "seated"}, std::tuple{"丁", left_paper, "cancelled"}}) {
    const int64_t c = Candidate(task, group, name, "", "", bank);
    Db().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, '07', $5)",
        task, slot, group, c, std::string(status));
  }
  EXPECT_EQ(paper(), checked_paper);
  // Check-ins outrank the verified candidate, so they have to go before the next step can show
  // that candidate's paper.
  Db().Exec("DELETE FROM exam_checkins");
  Db().Exec("UPDATE exam_candidates SET question_bank_id = $1 WHERE id = $2", verified_paper,
            verified);
  // 乙 still holds seat_paper for seat 07, so this also shows that the verified candidate comes
  // before the seat's.
  EXPECT_EQ(paper(), verified_paper);
  // With both candidates' papers gone, the session's bank is the one source left.
  Db().Exec("UPDATE exam_candidates SET question_bank_id = NULL WHERE id IN ($1, $2)", verified,
            at_seat);
  EXPECT_EQ(paper(), session_paper);
}

}  // namespace
}  // namespace orvella::testing
