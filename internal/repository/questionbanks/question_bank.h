// Question banks (papers) and their items as other subsystems read them: one bank with its
// experiment's name, item count and total score, and its items in order. Item bodies and scoring
// points travel as their raw JSON text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Bank statuses: editable while "draft" or "disabled"; "enabled" banks are in use.
inline constexpr char kQuestionBankDraft[] = "draft";
inline constexpr char kQuestionBankEnabled[] = "enabled";
inline constexpr char kQuestionBankDisabled[] = "disabled";

// The bank does not exist: "question bank not found". A NotFound, so an unhandled one answers 404.
class QuestionBankNotFound : public NotFound {
 public:
  QuestionBankNotFound() : NotFound("question bank not found") {}
};

struct QuestionBankItem {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t bank_id = 0;
  std::string question_type;
  std::string title;
  std::string body_json;  // raw JSON, "{}" when empty
  std::string answer_card_type;
  std::string scoring_points;  // raw JSON array of scoring points, "[]" when empty
  int sort_order = 0;
  TimePoint created_at;
  TimePoint updated_at;  // always equal to created_at
};

struct QuestionBank {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string paper_no;
  std::string subject;
  std::string grade_level;
  std::string summary;
  int record_duration_minutes = 15;
  int pass_score = 60;  // NULL reads as 60
  std::optional<double> target_difficulty;
  int exam_duration_minutes = 90;  // NULL reads as 90
  std::optional<TimePoint> publish_at;
  std::string compose_rules = "{}";  // raw JSON; NULL reads as {}
  std::string status;
  bool eyepiece_enabled = false;
  std::optional<TimePoint> enabled_at;
  std::optional<TimePoint> disabled_at;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;  // "" when none
  int64_t item_count = 0;
  int64_t total_score = 0;  // sum of max_score over every scoring point of every item, rounded
  std::optional<int64_t> created_by;
  TimePoint created_at;
  TimePoint updated_at;
  // Ordered by sort order, then item ID. Empty for a bank without items (written as null).
  std::vector<QuestionBankItem> items;
};

// The bank with its items: two statements. Throws QuestionBankNotFound.
QuestionBank GetQuestionBank(Store& store, int64_t bank_id);

// The bank's header without its items, item count or total score: one statement. Throws
// QuestionBankNotFound.
QuestionBank GetQuestionBankHeader(Store& store, int64_t bank_id);

}  // namespace orvella::repository
