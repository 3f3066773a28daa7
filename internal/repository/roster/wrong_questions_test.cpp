/*
 * Exercises the wrong-question book against a database: filters and order of the list, the shape
 * of one row, ownership of the mastered flag, and the lookup of card questions. The fixture
 * creates two students, a paper and an exam task, and the tests insert book rows directly with
 * SQL, which lets them choose exact times. Reads leave the running exam session at its default of
 * 0, so nothing is withheld here.
 */
#include "internal/repository/roster/wrong_questions.h"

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

class WrongQuestions : public StoreSuite {
 protected:
  WrongQuestions()
      : StoreSuite({"student_wrong_questions", "question_bank_items", "question_pool_items",
                    "question_banks", "exam_tasks", "student_identities"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    me_ = Identity("11010519491231002X");
    other_ = Identity("220102199001011234");
    bank_ = Id(Pool().Query("INSERT INTO question_banks (name) VALUES ('期中卷') RETURNING id"));
    task_ = Id(Pool().Query("INSERT INTO exam_tasks (name) VALUES ('期中考试') RETURNING id"));
  }

  static pg::Pool& Pool() { return pool(); }
  // Takes the first column of the first row, so the statement must return one, as INSERT ...
  // RETURNING id does.
  static int64_t Id(const pg::Result& r) { return r[0][0].as<int64_t>(); }
  // The same text fills the card number and its normalized column.
  int64_t Identity(const std::string& card) {
    return Id(Pool().Query(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ($1, $1) RETURNING id",
        card));
  }
  // One row; `last_wrong` is a timestamptz literal, `mastered` one or nothing.
  int64_t Row(int64_t identity, const std::string& subject, const std::string& question,
              const std::string& last_wrong, std::optional<std::string> mastered = {}) {
    // Paper, item and task are the same for every row, so identity and question ID tell rows
    // apart. wrong_count, question_type and last_session_id are not named and take their column
    // defaults.
    return Id(Pool().Query(
        "INSERT INTO student_wrong_questions (student_identity_id, subject, question_bank_id,"
        " item_id, question_id, title, user_answer_json, standard_answer_json, last_exam_task_id,"
        " first_wrong_at, last_wrong_at, mastered_at)"
        " VALUES ($1, $2, $3, 7, $4, 'T', '[\"B\"]', '[\"A\"]', $5, '2026-01-01T00:00:00Z',"
        " $6::timestamptz, $7::timestamptz) RETURNING id",
        identity, subject, bank_, question, task_, last_wrong, mastered));
  }
  std::vector<int64_t> Ids(const std::vector<WrongQuestion>& rows) {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
  }
  static std::string Time(std::chrono::system_clock::time_point t) {
    return text::FormatRFC3339(t);
  }

  int64_t me_ = 0, other_ = 0, bank_ = 0, task_ = 0;
};

TEST_F(WrongQuestions, ListFiltersAndOrders) {
  const int64_t old_phys = Row(me_, "physics", "q1", "2026-02-01T00:00:00Z");
  const int64_t new_chem = Row(me_, "chemistry", "q2", "2026-03-01T00:00:00Z");
  // Shares its time with the chemistry row and has the higher ID, so it must come first of the
  // two.
  const int64_t same_time = Row(me_, "physics", "q3", "2026-03-01T00:00:00Z");
  const int64_t mastered =
      Row(me_, "biology", "q4", "2026-04-01T00:00:00Z", "2026-04-02T00:00:00Z");
  // The empty subject must show in the unfiltered list but not among the subjects.
  Row(me_, "", "q5", "2026-01-15T00:00:00Z");
  // The newest row of all, but another student's; it would lead the lists below if the identity
  // filter failed.
  Row(other_, "geography", "q1", "2026-05-01T00:00:00Z");

  struct Case {
    std::string subject;
    bool include_mastered;
    std::vector<int64_t> want;
  };
  // Its time is the earliest of this student's rows, so newest-first order puts it last.
  const int64_t blank = Ids(ListStudentWrongQuestions(store(), me_, "", false)).back();
  // An empty subject means no filter, while a given one must match exactly: Physics finds nothing.
  // The biology row is mastered and appears only when mastered rows are asked for.
  for (const Case& c : std::vector<Case>{
           {"", false, {same_time, new_chem, old_phys, blank}},
           {"", true, {mastered, same_time, new_chem, old_phys, blank}},
           {"physics", false, {same_time, old_phys}},
           {"Physics", false, {}},
           {"biology", false, {}},
           {"biology", true, {mastered}},
       }) {
    EXPECT_EQ(Ids(ListStudentWrongQuestions(store(), me_, c.subject, c.include_mastered)), c.want)
        << c.subject << " " << c.include_mastered;
  }
  EXPECT_TRUE(ListStudentWrongQuestions(store(), 0, "", true).empty());
  // Subjects: every non-empty subject of the book, mastered ones included.
  EXPECT_EQ(ListStudentWrongQuestionSubjects(store(), me_),
            (std::vector<std::string>{"biology", "chemistry", "physics"}));
  EXPECT_TRUE(ListStudentWrongQuestionSubjects(store(), -1).empty());
}

TEST_F(WrongQuestions, RowReplyShape) {
  // Given at +08:00, so 08:30 local time has to read back as 00:30 UTC below.
  const int64_t id = Row(me_, "physics", "q1", "2026-02-01T08:30:00+08:00");
  WrongQuestion got = GetStudentWrongQuestion(store(), me_, id);
  EXPECT_EQ(got.id, id);
  EXPECT_EQ(got.student_identity_id, me_);
  EXPECT_EQ(got.subject, "physics");
  EXPECT_EQ(got.question_bank_id, bank_);
  EXPECT_EQ(got.question_bank_name, "期中卷");
  EXPECT_EQ(got.item_id, 7);
  EXPECT_EQ(got.question_id, "q1");
  EXPECT_EQ(got.question_type, "");
  EXPECT_EQ(got.title, "T");
  ASSERT_TRUE(got.user_answer_json && got.standard_answer_json);
  // Compared as parsed values, so spacing in the stored text does not matter.
  EXPECT_EQ(ojson::parse(*got.user_answer_json), ojson({"B"}));
  EXPECT_EQ(ojson::parse(*got.standard_answer_json), ojson({"A"}));
  EXPECT_FALSE(got.last_session_id);
  EXPECT_EQ(got.last_exam_task_id, task_);
  EXPECT_EQ(got.last_exam_task_name, "期中考试");
  // The count comes from the column default, as the insert does not set it.
  EXPECT_EQ(got.wrong_count, 1);
  EXPECT_EQ(Time(got.first_wrong_at), "2026-01-01T00:00:00Z");
  EXPECT_EQ(Time(got.last_wrong_at), "2026-02-01T00:30:00Z");
  EXPECT_FALSE(got.mastered_at);
  // A paper and task that are gone leave nothing of them.
  Pool().Exec(
      "UPDATE student_wrong_questions SET question_bank_id = NULL, last_exam_task_id = NULL");
  // The row must still be found without its paper and task: the left joins keep it and the names
  // read as empty strings.
  got = GetStudentWrongQuestion(store(), me_, id);
  EXPECT_FALSE(got.question_bank_id);
  EXPECT_EQ(got.question_bank_name, "");
  EXPECT_EQ(got.last_exam_task_name, "");
}

TEST_F(WrongQuestions, MasteredFlagOnlyOnOwnRows) {
  const int64_t mine = Row(me_, "physics", "q1", "2026-02-01T00:00:00Z");
  // Same subject, question and paper as the first row, so the owner is what separates the two.
  const int64_t theirs = Row(other_, "physics", "q1", "2026-02-01T00:00:00Z");

  WrongQuestion marked = SetStudentWrongQuestionMastered(store(), me_, mine, true);
  EXPECT_TRUE(marked.mastered_at.has_value());
  // Marking the only question empties the default list, which leaves mastered rows out.
  EXPECT_TRUE(ListStudentWrongQuestions(store(), me_, "", false).empty());
  WrongQuestion cleared = SetStudentWrongQuestionMastered(store(), me_, mine, false);
  EXPECT_FALSE(cleared.mastered_at.has_value());

  // Another student's row answers like one that does not exist, for reading and for marking.
  EXPECT_THROW(GetStudentWrongQuestion(store(), me_, theirs), NotFound);
  EXPECT_THROW(SetStudentWrongQuestionMastered(store(), me_, theirs, true), NotFound);
  EXPECT_THROW(SetStudentWrongQuestionMastered(store(), me_, 0, true), NotFound);
  // Read as its owner, the row shows that the refused call did not mark it.
  EXPECT_FALSE(GetStudentWrongQuestion(store(), other_, theirs).mastered_at.has_value());
}

TEST_F(WrongQuestions, LookupCardQuestion) {
  // Two questions in one body: an ID matching neither must give nothing, as the fallback needs a
  // sole question.
  const int64_t two =
      Id(Pool().Query("INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1,"
                      " '{\"card_questions\": [{\"id\": \"a\", \"title\": \"first\"},"
                      " {\"id\": \"b\", \"title\": \"second\"}]}') RETURNING id",
                      bank_));
  // A body with one question, which is returned even for an ID it does not carry.
  const int64_t one = Id(Pool().Query(
      "INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1,"
      " '{\"card_questions\": [{\"id\": \"only\", \"title\": \"single\"}]}') RETURNING id",
      bank_));
  const int64_t pool_item = Id(Pool().Query(
      "INSERT INTO question_pool_items (body_json) VALUES"
      " ('{\"card_questions\": [{\"id\": \"p\", \"title\": \"pooled\"}]}') RETURNING id"));

  struct Case {
    std::optional<int64_t> bank;
    int64_t item;
    std::string question;
    std::optional<std::string> want_title;
  };
  // The row with bank_ + 1 has a matching question ID but the wrong paper, so the paper filter
  // alone rejects it. Item 0 and an empty question ID return before any query. The last row
  // negates the ID to reach the pool table.
  for (const Case& c : std::vector<Case>{
           {bank_, two, "b", "second"},
           {std::nullopt, two, "a", "first"},  // no paper: any paper's item
           {bank_, two, "zz", std::nullopt},   // no match among two
           {bank_, one, "renamed", "single"},  // the only question
           {bank_ + 1, one, "only", std::nullopt},
           {bank_, 0, "a", std::nullopt},
           {bank_, two, "", std::nullopt},
           {std::nullopt, -pool_item, "p", "pooled"},
       }) {
    std::optional<CardQuestion> got = LookupCardQuestion(store(), c.bank, c.item, c.question);
    // Stops the test on a mismatch, and the streamed item and question tell which case failed.
    ASSERT_EQ(got.has_value(), c.want_title.has_value()) << c.item << " " << c.question;
    if (got) {
      EXPECT_EQ(got->title, *c.want_title);
      EXPECT_EQ(ojson::parse(got->json)["title"], *c.want_title);  // the whole question
    }
  }
  // No pool item has this ID, and that throws, whereas a paper item not found gives an empty
  // result.
  EXPECT_THROW(LookupCardQuestion(store(), std::nullopt, -(pool_item + 1), "p"), NotFound);
}

}  // namespace
}  // namespace orvella::repository
