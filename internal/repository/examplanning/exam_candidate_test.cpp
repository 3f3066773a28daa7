/*
 * Tests how the active students of a roster class become exam candidates of a task, and the
 * refusals and matching rules around that. The fixture writes classes, students, tasks and groups
 * by plain SQL, the tests call the repository functions on them, and the outcome is read back by
 * SQL or from the returned counts and messages. Counts of candidates are taken per task or group,
 * so rows left by other tests don't disturb them. The site name is the one setting shared by the
 * suite, and it is written once before the first test. The last test works on values alone and
 * needs no store.
 */
#include "internal/repository/examplanning/exam_candidate.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test makes classes and tasks of its own; nothing is emptied.
class ExamCandidates : public testing::StoreSuite {
 protected:
  // The base set-up must run first, since the insert uses the pool. The blanks around the name are
  // deliberate: the imported rows are expected to carry it trimmed.
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    pool().Exec(
        "INSERT INTO system_config (key, value) VALUES ('site_name', ' 一中考点 ') "
        "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
  }
  template <typename... A>
  int64_t Id(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  int64_t NewClass(const std::string& grade, const std::string& name, int sort_order = 0,
                   int64_t major = 0) {
    // A major of 0 asks for a new one. The college comes first because its ID goes into the major,
    // whose ID in turn goes into the class.
    if (major == 0) {
      int64_t college = Id("INSERT INTO colleges (name) VALUES ('理学院') RETURNING id");
      major = Id("INSERT INTO majors (college_id, name) VALUES ($1, '物理') RETURNING id", college);
    }
    return Id(
        "INSERT INTO org_classes (major_id, name, grade, sort_order) VALUES ($1, $2, $3, $4) "
        "RETURNING id",
        major, name, grade, sort_order);
  }
  void AddStudent(int64_t cls, const std::string& no, const std::string& name,
                  const std::string& card = "", bool active = true) {
    // Stores the values as given, so blanks around a number reach the import and the trimming is
    // left to it.
    pool().Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, id_card_no, gender, remark, "
        "is_active) VALUES ($1, $2, $3, $4, '男', 'r', $5)",
        cls, no, name, card, active);
  }
  // 甲 (with a lower-case x), 乙 (no card), 丙, and an inactive 丁.
  int64_t StandardClass() {
    // An import of this class yields three candidates: the inactive student is neither imported
    // nor counted as skipped or failed.
    int64_t cls = NewClass("高一", "1班");
    AddStudent(cls, " 001 ", "甲", "11010119900101123x");
    AddStudent(cls, "002", "乙");
    AddStudent(cls, "003", "丙", "220102200001011234");
    AddStudent(cls, "004", "丁", "330102200001011234", false);
    return cls;
  }
  int64_t NewTask(const std::string& status = "draft") {
    return Id("INSERT INTO exam_tasks (name, status) VALUES ('T', $1) RETURNING id", status);
  }
  // Grade and class name together are what an import matches a class on; with both empty the group
  // can be chosen by its ID alone in these tests.
  int64_t NewGroup(int64_t task, const std::string& name, const std::string& grade,
                   const std::string& class_name, int sort_order = 0) {
    return Id(
        "INSERT INTO exam_groups (exam_task_id, name, grade, class_name, sort_order) "
        "VALUES ($1, $2, $3, $4, $5) RETURNING id",
        task, name, grade, class_name, sort_order);
  }
  int64_t CandidateCount(int64_t task) {
    return Id("SELECT count(*) FROM exam_candidates WHERE exam_task_id = $1", task);
  }
  static void ExpectResult(const ImportFromOrgClassResult& r, int imported, int skipped,
                           int failed) {
    EXPECT_EQ(r.imported, imported);
    EXPECT_EQ(r.skipped, skipped);
    EXPECT_EQ(r.failed, failed);
  }
};

TEST_F(ExamCandidates, ImportFillsCandidatesAndSkipsThemTheSecondTime) {
  int64_t cls = StandardClass();
  int64_t task = NewTask("grouping");
  NewGroup(task, "无键组", "", "");
  int64_t other = NewGroup(task, "旧组", "高一", "1班", 1);
  int64_t group = NewGroup(task, "一组", " 高一 ", "1班 ", 2);  // same key, later: wins
  (void)other;

  // The class is 高一 and 1班, and the group's " 高一 " and "1班 " still match it because the key is
  // trimmed. The subject is trimmed too and stored as physics.
  ImportFromOrgClassResult r =
      ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, " 物理 ", true);
  ExpectResult(r, 3, 0, 0);
  EXPECT_TRUE(r.errors.empty());

  // Sorted by number, so rows 0 to 2 are 甲, 乙 and 丙. The second index in the checks below follows
  // the order of this select list, so a column added in the middle shifts them.
  pg::Result rows = pool().Query(
      "SELECT student_no, student_record_no, name, grade, class_name, exam_subject, "
      "exam_site_name, exam_group_id, id_card_no, gender, remark, student_identity_id IS NOT NULL "
      "FROM exam_candidates WHERE exam_task_id = $1 ORDER BY student_no",
      task);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].as<std::string>(), "001");
  // The student number also fills the record number.
  EXPECT_EQ(rows[0][1].as<std::string>(), "001");
  EXPECT_EQ(rows[0][2].as<std::string>(), "甲");
  EXPECT_EQ(rows[0][3].as<std::string>(), "高一");
  EXPECT_EQ(rows[0][4].as<std::string>(), "1班");
  EXPECT_EQ(rows[0][5].as<std::string>(), "physics");
  EXPECT_EQ(rows[0][6].as<std::string>(), "一中考点");
  EXPECT_EQ(rows[0][8].as<std::string>(), "11010119900101123x");
  EXPECT_EQ(rows[0][9].as<std::string>(), "男");
  EXPECT_EQ(rows[0][10].as<std::string>(), "r");
  for (const auto& row : rows) EXPECT_EQ(row[7].as<int64_t>(), group);
  EXPECT_TRUE(rows[0][11].as<bool>());
  EXPECT_FALSE(rows[1][11].as<bool>());  // 乙 has no card, hence no identity
  EXPECT_TRUE(rows[2][11].as<bool>());
  // The candidate keeps its card with a lower-case x while the identity is found by the form with
  // a capital X. The count runs over the whole table, where other tests import the same card, so 1
  // also shows that an identity is shared and not created again.
  EXPECT_EQ(Id("SELECT count(*) FROM student_identities WHERE id_card_no_norm = "
               "'11010119900101123X'"),
            1);

  // All three are known by now, so they are skipped without a message and no row is added.
  ExpectResult(ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "物理", true), 0,
               3, 0);
  EXPECT_EQ(CandidateCount(task), 3);
}

TEST_F(ExamCandidates, WithoutSkippingEveryDuplicateFailsWithItsMessage) {
  int64_t cls = StandardClass();
  int64_t task = NewTask();
  ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", true);

  ImportFromOrgClassResult r =
      ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", false);
  ExpectResult(r, 0, 0, 3);
  // The card is checked before the number: 甲 and 丙 repeat both, and the message names the card. 乙
  // has no card and so gets as far as the number. A message begins with the name and the trimmed
  // number.
  EXPECT_EQ(r.errors,
            (std::vector<std::string>{"甲 (001): id_card_no already exists in this exam task",
                                      "乙 (002): student_no already exists in this task",
                                      "丙 (003): id_card_no already exists in this exam task"}));
  EXPECT_EQ(CandidateCount(task), 3);
}

TEST_F(ExamCandidates, OnlyFiftyMessagesAreKept) {
  int64_t cls = NewClass("", "大班");
  // Numbers 001 to 055, padded to three digits so that they sort as text in the order of counting.
  pool().Exec(
      "INSERT INTO org_students (org_class_id, student_no, name) "
      "SELECT $1, lpad(g::text, 3, '0'), 'n' || g FROM generate_series(1, 55) g",
      cls);
  int64_t task = NewTask();
  ExpectResult(ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", false), 55, 0,
               0);
  ImportFromOrgClassResult r =
      ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", false);
  // The count of failures stays exact at 55 while the messages stop at 50. The last one kept
  // belongs to n50, so it is the first fifty that stay.
  ExpectResult(r, 0, 0, 55);
  ASSERT_EQ(r.errors.size(), 50u);
  EXPECT_EQ(r.errors.back(), "n50 (050): student_no already exists in this task");
}

TEST_F(ExamCandidates, KnownCardUnderNewNumberIsSkipped) {
  int64_t cls = StandardClass();
  int64_t task = NewTask();
  // The same card as 甲 in the class, but under number X9 and written with blanks, dashes and a
  // capital X. The comparison uses the normalised form, so the student is skipped and three rows
  // remain: this one and the two imported.
  pool().Exec(
      "INSERT INTO exam_candidates (exam_task_id, student_no, name, id_card_no) "
      "VALUES ($1, 'X9', '甲', ' 110101-19900101-123X ')",
      task);
  ExpectResult(ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", true), 2, 1,
               0);
  EXPECT_EQ(CandidateCount(task), 3);
}

TEST_F(ExamCandidates, GroupChoice) {
  int64_t cls = StandardClass();
  int64_t task = NewTask();
  // Same class name but another grade: both parts of the key must agree.
  NewGroup(task, "别的", "高二", "1班");
  int64_t target = NewGroup(task, "指定", "", "");

  // No group with the class's grade and name: no group.
  ExpectResult(ImportExamCandidatesFromOrgClass(store(), task, cls, std::nullopt, "", true), 3, 0,
               0);
  EXPECT_EQ(Id("SELECT count(*) FROM exam_candidates WHERE exam_task_id = $1 AND "
               "exam_group_id IS NULL",
               task),
            3);

  int64_t task2 = NewTask();
  // A group given by the caller wins over the one whose grade and class match, and all three
  // students go to it.
  int64_t target2 = NewGroup(task2, "指定", "", "");
  NewGroup(task2, "匹配", "高一", "1班");
  ExpectResult(ImportExamCandidatesFromOrgClass(store(), task2, cls, target2, "", true), 3, 0, 0);
  EXPECT_EQ(Id("SELECT count(*) FROM exam_candidates WHERE exam_group_id = $1", target2), 3);
  (void)target;
}

TEST_F(ExamCandidates, RefusalsWriteNothing) {
  int64_t cls = StandardClass();
  int64_t draft = NewTask();
  // An import into a task in grouping succeeds above; scheduled is the first status here that
  // closes it.
  int64_t scheduled = NewTask("scheduled");
  int64_t foreign_group = NewGroup(NewTask(), "g", "", "");
  struct Case {
    const char* name;
    int64_t task;
    int64_t cls;
    std::optional<int64_t> group;
    std::string error;
  };
  // Group 0 is looked up like any other ID and not found; leaving the group open takes nullopt. In
  // each row the other arguments are valid, so one cause explains the message.
  for (const Case& c : std::vector<Case>{
           {"scheduled task", scheduled, cls, std::nullopt,
            "exam task cannot be modified in current status"},
           {"group of another task", draft, cls, foreign_group, "group does not belong to task"},
           {"group 0", draft, cls, 0, "not found"},
           {"unknown group", draft, cls, foreign_group + 1000, "not found"},
           {"unknown task", draft + 1000, cls, std::nullopt, "not found"},
           {"unknown class", draft, cls + 1000, std::nullopt, "not found"},
       }) {
    SCOPED_TRACE(c.name);
    // The errors have different types, so their texts are compared through the common base.
    try {
      ImportExamCandidatesFromOrgClass(store(), c.task, c.cls, c.group, "", true);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_EQ(CandidateCount(draft) + CandidateCount(scheduled), 0);
}

TEST_F(ExamCandidates, CreateExamCandidateChecks) {
  int64_t task = NewTask();
  int64_t closed = NewTask("active");
  int64_t foreign_group = NewGroup(closed, "g", "", "");
  ExamCandidateImportRow row;
  row.student_no = "9";
  // The blank name stays in for all the cases, so the messages about the closed task and the
  // foreign group also show that these checks come before the one on the name.
  row.name = "  ";
  struct Case {
    const char* name;
    int64_t task;
    std::optional<int64_t> group;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"blank name", task, std::nullopt, "name required"},
           {"closed task", closed, std::nullopt, "exam task cannot be modified in current status"},
           {"foreign group", task, foreign_group, "group does not belong to task"},
       }) {
    SCOPED_TRACE(c.name);
    try {
      CreateExamCandidate(store(), c.task, c.group, row);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_EQ(CandidateCount(task), 0);
}

TEST(ExamCandidateRules, DuplicatesAndGroupResolution) {
  // A duplicate is recognised by the type of the error: a runtime_error with the very same text
  // doesn't count. The import relies on this difference to skip known students and still report
  // other failures.
  EXPECT_TRUE(ErrorsIsDuplicate(ExamStudentNoExists()));
  EXPECT_TRUE(ErrorsIsDuplicate(IDCardNoExistsInTask()));
  EXPECT_FALSE(ErrorsIsDuplicate(std::runtime_error("student_no already exists in this task")));
  EXPECT_FALSE(ErrorsIsDuplicate(ExamTaskNotEditable()));

  const std::map<std::string, int64_t> by_name{{"A组", 1}};
  // The key joins grade and class name with a bar, so " 高一" and "1班 " are trimmed and looked up as
  // "高一|1班".
  const std::map<std::string, int64_t> by_key{{"高一|1班", 2}};
  ExamCandidateImportRow row;
  row.grade = " 高一";
  row.class_name = "1班 ";
  EXPECT_EQ(ResolveCandidateGroup(by_name, by_key, row), 2);
  row.class_name = "2班";
  // Without a group name a key that matches nothing is no error; the candidate simply gets no
  // group.
  EXPECT_EQ(ResolveCandidateGroup(by_name, by_key, row), std::nullopt);
  // A group name is looked up by itself, trimmed, and found although the grade and class still
  // match no key.
  row.group_name = " A组 ";
  EXPECT_EQ(ResolveCandidateGroup(by_name, by_key, row), 1);
  // A name that is given but unknown is refused instead of falling back to the key or to no group.
  // The quote inside it comes out escaped in the message.
  row.group_name = "B\"组";
  try {
    ResolveCandidateGroup(by_name, by_key, row);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unknown group \"B\\\"组\"");
  }
}

}  // namespace
}  // namespace orvella::repository
