#include "internal/repository/sessions/hand_in.h"

#include <exception>

#include "internal/repository/sessions/terminal_rows.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

void MarkDeviceSubmittedQuietly(Store& store, int64_t session_id, std::string_view device_id) {
  try {
    MarkSessionDeviceSubmitted(store, session_id, device_id);
  } catch (const pg::PoolBusy&) {
  } catch (const std::exception&) {
    // not reported: the submission itself is finished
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
  } catch (const pg::PoolBusy&) {
  } catch (const std::exception&) {
    // not reported: the submissions are finished
  }
  return changed;
}

int64_t ForceFinishAllSubmissions(pg::Tx& tx,
                                  const std::vector<int64_t>& session_ids) {
  if (session_ids.empty()) return 0;
  const int64_t changed = FinishUploadingSubmissions(tx, session_ids);
  MarkSessionDevicesSubmitted(tx, session_ids);
  return changed;
}

}  // namespace orvella::repository
