/*
 * Forwards the merge to the repository with the stored database handle and turns its two not-found
 * exceptions into the handler's refusals.
 */
#include "internal/uploadhandler/store_recordings.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/media/seat_camera.h"

namespace orvella::uploadhandler {

std::vector<std::string> StoreRecordings::MergeSubmissionRecordings(int64_t session_id,
                                                                    std::string_view device_id) {
  // The repository's text is kept as the refusal's text; other exception types pass through
  // unchanged.
  try {
    return repository::MergeSubmissionRecordings(store_, session_id, device_id);
  } catch (const repository::DeviceSeatNotFound& e) {
    throw Refusal(e.what());
  } catch (const repository::NotFound& e) {
    throw Refusal(e.what());
  }
}

}  // namespace orvella::uploadhandler
