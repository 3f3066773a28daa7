/*
 * Records sheets on a test database and checks two results: the statistics rows of the paper and
 * the flag on the stored sheet. SetUp makes the room, session and paper that Item and Sheet build
 * on, so a test adds its items first, then a sheet whose answers name those items, and then calls
 * RecordAnswer. Each sheet exists twice, as a row and as the record passed in, and some tests make
 * the two differ on purpose.
 */
#include "internal/services/exams/difficulty/record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/questionbanks/difficulty.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::examdifficulty {
namespace {

using nlohmann::json;
using repository::SessionExamAnswer;

json Single(const std::string& id, const std::string& answer) {
  return {{"id", id},
          {"type", "single_choice"},
          {"options", json::array({"甲", "乙"})},
          {"standard_answer", answer}};
}

class RecordAnswerTest : public testing::StoreSuite {
 protected:
  RecordAnswerTest()
      : StoreSuite({"question_difficulty_stats", "session_exam_answers", "sessions", "labs",
                    "question_bank_items", "question_banks"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    session_ = Id("INSERT INTO sessions (lab_id, session_type) VALUES (" + std::to_string(lab_) +
                  ", 'exam') RETURNING id");
    bank_ = Id("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id");
  }
  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  // The returned ID is needed to write answers, whose keys join item ID and card ID.
  int64_t Item(const json& cards) const {
    return pool()
        .QueryRow(
            "INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1, $2::jsonb)"
            " RETURNING id",
            bank_, json{{"card_questions", cards}}.dump())[0]
        .as<int64_t>();
  }
  // A submitted sheet as the submission reads it back.
  SessionExamAnswer Sheet(const json& answers, std::optional<int64_t> bank,
                          const std::string& delivered = "null", int64_t seat = 1) const {
    // Row and record are filled from the same values. A `delivered` of "null" becomes SQL NULL in
    // the row and stays the text "null" in the record: the seat got no items of its own.
    SessionExamAnswer s;
    s.id = pool()
               .QueryRow(
                   "INSERT INTO session_exam_answers (session_id, seat_id, question_bank_id,"
                   " answers_json, delivered_items_json, status) VALUES ($1, $2, $3,"
                   " $4::jsonb, NULLIF($5, 'null')::jsonb, 'submitted') RETURNING id",
                   session_, seat, bank, json{{"answers", answers}, {"version", 1}}.dump(),
                   delivered)[0]
               .as<int64_t>();
    s.session_id = session_;
    s.seat_id = seat;
    s.question_bank_id = bank;
    s.answers_json = json{{"answers", answers}, {"version", 1}}.dump();
    s.delivered_items_json = delivered;
    s.status = "submitted";
    return s;
  }
  bool Flag(int64_t id) const {
    // Read from the row, because RecordAnswer takes a const sheet and leaves the record's own flag
    // as it was.
    return pool()
        .QueryRow("SELECT difficulty_stats_recorded FROM session_exam_answers WHERE id = $1", id)[0]
        .as<bool>();
  }
  std::map<std::string, repository::QuestionDifficultyStat> Stats() const {
    return repository::ListDifficultyStatsByBank(store(), bank_);
  }
  int64_t lab_ = 0, session_ = 0, bank_ = 0;
};

TEST_F(RecordAnswerTest, SharedCardIDsCountOnOneRowOncePerSheet) {
  const int64_t a = Item(json::array({Single("q1", "甲"), {{"id", "q2"}, {"type", "essay"}}}));
  const int64_t b = Item(json::array({Single("q1", "乙")}));
  // Both items hold a card q1, with 甲 right in the first and 乙 in the second. Answering 甲 twice
  // gives one right and one wrong, added up on the single row q1: answered 2, correct 1, wrong 1.
  const json answers = {{std::to_string(a) + ":q1", "甲"}, {std::to_string(b) + ":q1", "甲"}};
  SessionExamAnswer sheet = Sheet(answers, bank_);
  RecordAnswer(store(), &sheet);
  auto stats = Stats();
  ASSERT_EQ(stats.size(), 1u);  // the essay carries no verdict
  EXPECT_EQ(stats["q1"].answered_count, 2);
  EXPECT_EQ(stats["q1"].correct_count, 1);
  EXPECT_EQ(stats["q1"].wrong_count, 1);
  EXPECT_TRUE(Flag(sheet.id));
  // The same sheet again, as its caller loaded it before the flag was set: nothing more.
  RecordAnswer(store(), &sheet);
  // The record still says "not counted", so the early return does not apply; it is the
  // repository's write that turns the second recording away.
  EXPECT_EQ(Stats()["q1"].answered_count, 2);
}

TEST_F(RecordAnswerTest, EssayOnlyPaperIsFlaggedWithoutStatistics) {
  // Neither kind gets a verdict, so the list of deltas is empty and the write only sets the flag.
  Item(json::parse(R"([{"id": "q1", "type": "essay"}, {"id": "q2", "type": "subjective"}])"));
  SessionExamAnswer sheet = Sheet(json::object(), bank_);
  RecordAnswer(store(), &sheet);
  EXPECT_EQ(Count("question_difficulty_stats"), 0);
  EXPECT_TRUE(Flag(sheet.id));
}

TEST_F(RecordAnswerTest, MarksAgainstTheDeliveredItems) {
  const int64_t item = Item(json::array({Single("q1", "甲")}));
  // The seat received an earlier version of the item whose answer was 乙.
  const json delivered =
      json::array({{{"id", item},
                    {"bank_id", bank_},
                    {"title", ""},
                    {"body_json", {{"card_questions", json::array({Single("q1", "乙")})}}}}});
  // 乙 is wrong by the stored paper and right by the delivered item, so a correct count of 1 shows
  // which of the two was used.
  SessionExamAnswer sheet = Sheet({{std::to_string(item) + ":q1", "乙"}}, bank_, delivered.dump());
  RecordAnswer(store(), &sheet);
  EXPECT_EQ(Stats()["q1"].correct_count, 1);
}

TEST_F(RecordAnswerTest, SkipsSheetsWithoutPaperOrAlreadyCountedAndFailsForAMissingPaper) {
  Item(json::array({Single("q1", "甲")}));
  // The sheets of this test share one session and take seats 1 to 4.
  SessionExamAnswer none = Sheet(json::object(), std::nullopt, "null", 1);
  RecordAnswer(store(), &none);
  EXPECT_FALSE(Flag(none.id));
  RecordAnswer(store(), nullptr);

  SessionExamAnswer counted = Sheet(json::object(), bank_, "null", 2);
  // Set only in the record, not in the row, so this exercises the early return rather than the
  // repository's own check.
  counted.difficulty_stats_recorded = true;
  RecordAnswer(store(), &counted);
  EXPECT_EQ(Count("question_difficulty_stats"), 0);

  // A paper without items: nothing counted, the flag stays false.
  const int64_t empty = Id("INSERT INTO question_banks (name) VALUES ('空') RETURNING id");
  SessionExamAnswer blank = Sheet(json::object(), empty, "null", 3);
  RecordAnswer(store(), &blank);
  EXPECT_FALSE(Flag(blank.id));

  SessionExamAnswer gone = Sheet(json::object(), bank_, "null", 4);
  // The row keeps its real paper and only the record points to one that does not exist. The read
  // of the items throws before anything is written, which is why the flag stays false.
  gone.question_bank_id = bank_ + 999;
  EXPECT_THROW(RecordAnswer(store(), &gone), repository::QuestionBankNotFound);
  EXPECT_FALSE(Flag(gone.id));
}

}  // namespace
}  // namespace orvella::examdifficulty
