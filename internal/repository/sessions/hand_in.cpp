/*
 * Finishes submissions and then marks the matching terminal rows in the session as submitted. The
 * submission statement goes first, so when it throws, the terminal rows stay untouched. In the
 * Store forms the two writes are separate and a failed second one is just logged; the Tx form runs
 * both in the caller's transaction.
 */
#include "internal/repository/sessions/hand_in.h"

#include <exception>

#include "internal/repository/sessions/terminal_rows.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Anything derived from std::exception ends here as a warning, so callers still return normally
// once the submission is stored.
void MarkDeviceSubmittedQuietly(Store& store, int64_t session_id, std::string_view device_id) {
  try {
    MarkSessionDeviceSubmitted(store, session_id, device_id);
  } catch (const std::exception& e) {
    // not reported back: the submission itself is finished
    log::Warn("mark terminal submitted failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

int64_t FinishSubmission(Store& store, int64_t session_id, std::string_view device_id,
                         std::optional<int64_t> exam_candidate_id) {
  const int64_t id = FinishSubmissionRow(store, session_id, device_id, exam_candidate_id);
  MarkDeviceSubmittedQuietly(store, session_id, device_id);
  return id;
}

void ForceFinishSubmission(Store& store, int64_t session_id, std::string_view device_id,
                           std::optional<int64_t> exam_candidate_id) {
  ForceFinishSubmissionRow(store, session_id, device_id, exam_candidate_id);
  MarkDeviceSubmittedQuietly(store, session_id, device_id);
}

int64_t ForceFinishAllSubmissions(Store& store, int64_t session_id) {
  const int64_t changed = FinishUploadingSubmissions(store, {session_id});
  try {
    MarkSessionDevicesSubmitted(store, {session_id});
  } catch (const std::exception& e) {
    // not reported back: the submissions are finished
    log::Warn("mark terminals submitted failed",
              {{"session_id", session_id}, {"error", pg::ErrorMessage(e)}});
  }
  return changed;
}

// An empty list returns 0 before any statement runs. Failures are not caught here, unlike in the
// Store form: PostgreSQL aborts a transaction after a failed statement, so the caller has to see
// the exception and roll back.
int64_t ForceFinishAllSubmissions(pg::Tx& tx, const std::vector<int64_t>& session_ids) {
  if (session_ids.empty()) return 0;
  const int64_t changed = FinishUploadingSubmissions(tx, session_ids);
  MarkSessionDevicesSubmitted(tx, session_ids);
  return changed;
}

}  // namespace orvella::repository
