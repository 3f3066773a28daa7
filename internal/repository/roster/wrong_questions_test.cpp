#include "internal/repository/roster/wrong_questions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/harness/testdb.h"

namespace orvella::repository {
namespace {

using testing::TestDatabase;
using ojson = nlohmann::ordered_json;

class WrongQuestions : public ::testing::Test {
 protected:
  WrongQuestions() : store_{db_.Pool()} {
    me_ = Identity("11010519491231002X");
    other_ = Identity("220102199001011234");
    bank_ = Id(Pool().Query("INSERT INTO question_banks (name) VALUES ('期中卷') RETURNING id"));
    task_ = Id(Pool().Query("INSERT INTO exam_tasks (name) VALUES ('期中考试') RETURNING id"));
  }

  pg::Pool& Pool() { return db_.Pool(); }
  static int64_t Id(const pqxx::result& r) { return r[0][0].as<int64_t>(); }
  int64_t Identity(const std::string& card) {
    return Id(Pool().Query(
        "INSERT INTO student_identities (id_card_no, id_card_no_norm) VALUES ($1, $1) RETURNING id",
        card));
  }
  // One row; `last_wrong` is a timestamptz literal, `mastered` one or nothing.
  int64_t Row(int64_t identity, const std::string& subject, const std::string& question,
              const std::string& last_wrong, std::optional<std::string> mastered = {}) {
    return Id(Pool().Query(
        "INSERT INTO student_wrong_questions (student_identity_id, subject, question_bank_id,"
        " item_id, question_id, title, user_answer_json, standard_answer_json, last_exam_task_id,"
        " first_wrong_at, last_wrong_at, mastered_at)"
        " VALUES ($1, $2, $3, 7, $4, 'T', '[\"B\"]', '[\"A\"]', $5, '2026-01-01T00:00:00Z',"
        " $6::timestamptz, $7::timestamptz) RETURNING id",
        identity, subject, bank_, question, task_, last_wrong, mastered));
  }
  std::vector<int64_t> Ids(const ojson& rows) {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r["id"].get<int64_t>());
    return ids;
  }

  TestDatabase db_;
  Store store_;
  int64_t me_ = 0, other_ = 0, bank_ = 0, task_ = 0;
};

TEST_F(WrongQuestions, ListFiltersAndOrders) {
  const int64_t old_phys = Row(me_, "physics", "q1", "2026-02-01T00:00:00Z");
  const int64_t new_chem = Row(me_, "chemistry", "q2", "2026-03-01T00:00:00Z");
  const int64_t same_time = Row(me_, "physics", "q3", "2026-03-01T00:00:00Z");
  const int64_t mastered =
      Row(me_, "biology", "q4", "2026-04-01T00:00:00Z", "2026-04-02T00:00:00Z");
  Row(me_, "", "q5", "2026-01-15T00:00:00Z");
  Row(other_, "geography", "q1", "2026-05-01T00:00:00Z");

  struct Case {
    std::string subject;
    bool include_mastered;
    std::vector<int64_t> want;
  };
  const int64_t blank = Ids(ListStudentWrongQuestions(store_, me_, "", false)).back();
  for (const Case& c : std::vector<Case>{
           {"", false, {same_time, new_chem, old_phys, blank}},
           {"", true, {mastered, same_time, new_chem, old_phys, blank}},
           {"physics", false, {same_time, old_phys}},
           {"Physics", false, {}},
           {"biology", false, {}},
           {"biology", true, {mastered}},
       }) {
    EXPECT_EQ(Ids(ListStudentWrongQuestions(store_, me_, c.subject, c.include_mastered)), c.want)
        << c.subject << " " << c.include_mastered;
  }
  EXPECT_EQ(ListStudentWrongQuestions(store_, 0, "", true), ojson::array());
  // Subjects: every non-empty subject of the book, mastered ones included.
  EXPECT_EQ(ListStudentWrongQuestionSubjects(store_, me_),
            (std::vector<std::string>{"biology", "chemistry", "physics"}));
  EXPECT_TRUE(ListStudentWrongQuestionSubjects(store_, -1).empty());
}

TEST_F(WrongQuestions, RowReplyShape) {
  const int64_t id = Row(me_, "physics", "q1", "2026-02-01T08:30:00+08:00");
  ojson got = GetStudentWrongQuestion(store_, me_, id);
  EXPECT_EQ(got.dump(),
            ojson({{"id", id},
                   {"student_identity_id", me_},
                   {"subject", "physics"},
                   {"question_bank_id", bank_},
                   {"question_bank_name", "期中卷"},
                   {"item_id", 7},
                   {"question_id", "q1"},
                   {"question_type", ""},
                   {"title", "T"},
                   {"user_answer_json", {"B"}},
                   {"standard_answer_json", {"A"}},
                   {"last_exam_task_id", task_},
                   {"last_exam_task_name", "期中考试"},
                   {"wrong_count", 1},
                   {"first_wrong_at", "2026-01-01T00:00:00Z"},
                   {"last_wrong_at", "2026-02-01T00:30:00Z"}})
                .dump());
  // A paper and task that are gone leave their keys out.
  Pool().Exec("UPDATE student_wrong_questions SET question_bank_id = NULL, last_exam_task_id = NULL");
  got = GetStudentWrongQuestion(store_, me_, id);
  EXPECT_FALSE(got.contains("question_bank_id"));
  EXPECT_FALSE(got.contains("question_bank_name"));
  EXPECT_FALSE(got.contains("last_exam_task_name"));
}

TEST_F(WrongQuestions, MasteredFlagOnlyOnOwnRows) {
  const int64_t mine = Row(me_, "physics", "q1", "2026-02-01T00:00:00Z");
  const int64_t theirs = Row(other_, "physics", "q1", "2026-02-01T00:00:00Z");

  ojson marked = SetStudentWrongQuestionMastered(store_, me_, mine, true);
  EXPECT_TRUE(marked.contains("mastered_at"));
  EXPECT_TRUE(ListStudentWrongQuestions(store_, me_, "", false).empty());
  ojson cleared = SetStudentWrongQuestionMastered(store_, me_, mine, false);
  EXPECT_FALSE(cleared.contains("mastered_at"));

  EXPECT_THROW(GetStudentWrongQuestion(store_, me_, theirs), NotFound);
  EXPECT_THROW(SetStudentWrongQuestionMastered(store_, me_, theirs, true), NotFound);
  EXPECT_THROW(SetStudentWrongQuestionMastered(store_, me_, 0, true), NotFound);
  EXPECT_FALSE(GetStudentWrongQuestion(store_, other_, theirs).contains("mastered_at"));
}

TEST_F(WrongQuestions, LookupCardQuestion) {
  const int64_t two = Id(Pool().Query(
      "INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1,"
      " '{\"card_questions\": [{\"id\": \"a\", \"title\": \"first\"},"
      " {\"id\": \"b\", \"title\": \"second\"}]}') RETURNING id",
      bank_));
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
    std::optional<ojson> got = LookupCardQuestion(store_, c.bank, c.item, c.question);
    ASSERT_EQ(got.has_value(), c.want_title.has_value()) << c.item << " " << c.question;
    if (got) EXPECT_EQ((*got)["title"], *c.want_title);
  }
  EXPECT_THROW(LookupCardQuestion(store_, std::nullopt, -(pool_item + 1), "p"), NotFound);
}

}  // namespace
}  // namespace orvella::repository
