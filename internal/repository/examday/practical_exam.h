// The hand-in of a practical exam's seats: each seat that holds a seated candidate gets its
// submission, with the seat's completed camera recordings attached as video files, finished for
// that candidate. Used by the forced hand-in of a whole exam and of one seat without terminal.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Attaches the seat's newest completed camera recordings of the session to the seat's submission
// (got or made with GetOrCreateSubmissionBySeat for the seat number and terminal), as files
// "video_main", "video_side", ... for the experiment's required and optional roles that have an
// enabled source on the seat and no such file yet. Nothing when the session has no experiment or
// does not record. Returns the files attached. Throws the reads' failures (NotFound for a missing
// session or experiment).
int64_t MergeSubmissionRecordingsBySeat(Store& store, int64_t session_id, int64_t seat_id,
                                        std::string_view seat_no, std::string_view device_id);

// Packaging stopped at a seat; the seats before it stay finished.
class PracticalPackagingFailed : public std::runtime_error {
 public:
  PracticalPackagingFailed(const std::string& text, int64_t finished)
      : std::runtime_error(text), finished_(finished) {}
  int64_t Finished() const { return finished_; }

 private:
  int64_t finished_;
};

// For an exam whose runtime mode is practical: every target of ListPracticalExamSeatTargets with
// a seat number, in order, gets or makes its submission (the target's terminal, else the seat's
// placeholder), gains the seat's recordings and is finished for the target's candidate
// (ForceFinishSubmission; when that fails, once more with the seat's submission found by seat
// number). Returns the seats finished; 0 and nothing done for any other session. Throws
// PracticalPackagingFailed at the first seat that fails ("finish seat <no>: <cause>" when the
// second finish fails too), or when the session or its seating cannot be read.
int64_t PackagePracticalExamSubmissions(Store& store, int64_t session_id);

}  // namespace orvella::repository
