// The answer-card columns of a seat's answer sheet: the recognition state a queued job announces,
// and the recognised answers merged into the sheet when a job's results are saved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Sets omr_status of the seat's sheet when there is one ("queued", "failed"). One statement.
void SetSessionExamAnswerOmrStatus(Store& store, int64_t session_id, int64_t seat_id,
                                   std::string_view omr_status);

// What a recognition stores on the seat's sheet.
struct ExamAnswerOmrUpdate {
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string device_id;  // only for a sheet made here
  int64_t question_bank_id = 0;
  std::string answers_json;      // the merged answers, raw JSON
  std::string omr_answers_json;  // the recognised answers, raw JSON
  std::string omr_status;        // "done" or "needs_review"
  int omr_objective_score = 0;
};

// Inside the caller's transaction: a new sheet is made as a draft of the terminal with these
// values; an existing sheet gets its answers, recognised answers, recognition state, objective
// score and paper replaced (its terminal and status stay). One statement.
void SaveSessionExamAnswerOmr(pg::Tx& tx, const ExamAnswerOmrUpdate& u);

}  // namespace orvella::repository
