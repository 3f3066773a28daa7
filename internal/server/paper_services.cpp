/*
 * Lets the terminal handler enrich question bodies and find the paper of an exam seat, trying the
 * most specific source first and the session's own paper last.
 */
#include "internal/server/paper_services.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/session.h"
#include "pkg/text/text.h"

namespace orvella::server {

web::ojson DeviceQuestionMedia::EnrichBody(std::string_view body_json) {
  return media_.EnrichBody(body_json);
}

std::optional<int64_t> DeviceExamPapers::ResolveExamQuestionBankForDevice(
    int64_t session_id, const repository::SessionDevice& row) {
  // Read first and outside the try blocks, so a session that cannot be read fails the call even if
  // a candidate has a paper.
  const repository::Session s = repository::GetSession(store_, session_id);
  if (row.verified_candidate_id) {
    // A failed lookup counts as no paper, and the search goes on with the seat.
    try {
      std::optional<int64_t> bank =
          repository::GetExamCandidate(store_, *row.verified_candidate_id).question_bank_id;
      if (bank) return bank;
    } catch (const std::exception&) {
    }
  }
  if (!text::TrimSpace(row.seat_no).empty()) {
    try {
      std::optional<int64_t> bank =
          repository::GetExamCandidateBySessionSeat(store_, session_id, row.seat_no).question_bank_id;
      if (bank) return bank;
    } catch (const std::exception&) {
    }
  }
  return s.question_bank_id;
}

}  // namespace orvella::server
