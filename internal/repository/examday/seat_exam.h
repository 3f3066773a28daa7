// One seat of a running exam: its forced hand-in, and the retake that throws away what the seat
// handed in so far so that its candidate can sit the exam again. The rows change through their
// owners (answersheets/, sessions/, submissions/), the retake's inside this folder's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// A refusal of a seat operation, its text as the caller shows it: "device_id required",
// "session_id required", "seat_no or device_id required", "not an exam session",
// "session is not open for retake", "seat has no bound device".
class SeatExamRefused : public Refusal {
 public:
  explicit SeatExamRefused(const char* text) : Refusal(kInvalid, text) {}
};

// The terminal takes no part in the session: neither a session_devices row nor a submission.
class SeatDeviceNotFound : public NotFound {
 public:
  SeatDeviceNotFound() : NotFound("seat device not found") {}
};

// Hands in one terminal's exam work, statement by statement (no transaction):
//  1. SeatExamRefused "device_id required" for an empty ID; SeatDeviceNotFound when the terminal
//     has neither a row nor a submission in the session (nothing is changed);
//  2. its answer sheets in "draft" become "submitted" (hand-in time kept or now; best effort);
//  3. its session_devices row becomes "submitted" (a failure is thrown);
//  4. its submission still "uploading" becomes "submitted" (hand-in time kept or now) with the
//     candidate verified on its row, when there is one (a failure is thrown); submitted,
//     reviewed and voided work keeps its status;
//  5. when it has no submission at all, a "submitted" one is made from its row (best effort).
void ForceFinishSeatExam(Store& store, int64_t session_id, std::string_view device_id);

struct SeatExamRetakeResult {
  int64_t session_id = 0;
  std::string seat_no;
  std::string device_id;
  int64_t voided_answers = 0;      // 0 or 1
  int64_t voided_submissions = 0;  // 0 or 1
  bool cleared_device = false;
};

// Lets one seat of an exam start over, in one transaction. The seat is the session's
// session_devices row of the terminal (when given), else of the seat number (when given), the
// newest first; both trimmed. Refusals (SeatExamRefused): "session_id required" (ID below 1),
// "seat_no or device_id required", "not an exam session", "session is not open for retake"
// (neither running nor pending), "seat has no bound device"; NotFound when no row matches. Then:
// the event "exam_seat_retake" with the seat's state before; the seat's newest answer sheet (by
// its seat when the row has one, else by terminal) voided and deleted; the terminal's newest
// submission's grading assignments cancelled (review comment marked "[本座重考作废]"), the
// submission voided and deleted with its files; the row back to "idle" with no verified
// candidate, no exam start and personal timing on. A removed row that was already voided counts
// as voided. `actor` 0 or less writes no actor.
SeatExamRetakeResult AllowSeatExamRetake(Store& store, int64_t session_id, std::string_view seat_no,
                                         std::string_view device_id, int64_t actor);

}  // namespace orvella::repository
