// Check-ins: the admission of a candidate to one seat of one slot (exam_checkins). A row is
// written "seated" and only ever goes on to "cancelled"; a new admission is a new row. A seat is
// the room seat's own number within the room group that holds it, so "7" is stored as "07" when
// the room's seat is "07", and each room of a venue-pool slot has its own "05": at most one
// seated row per slot, room group and seat (checked before the insert, and by the database's
// partial unique index for racing inserts).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/paging.h"
#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

inline constexpr char kCheckinSeated[] = "seated";
inline constexpr char kCheckinCancelled[] = "cancelled";
inline constexpr char kCheckinChannelDrawDesk[] = "draw_desk";
inline constexpr char kCheckinChannelProctor[] = "proctor_manual";
inline constexpr char kCheckinChannelSeatTerminal[] = "seat_terminal";

// One check-in with its candidate's name and student number, its room group's name and the
// group's room name (each "" when missing).
struct ExamCheckin {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::optional<int64_t> exam_slot_id;
  std::optional<int64_t> exam_group_id;
  int64_t exam_candidate_id = 0;
  std::string candidate_name;
  std::string student_no;
  std::string seat_no;
  std::string channel;
  std::string status;
  std::chrono::system_clock::time_point checked_in_at{};
  std::string group_name;
  std::string lab_name;
};

// The answer of a seat confirmation or transfer.
struct CheckinAssignResult {
  ExamCheckin checkin;
  int assigned = 0;   // 1 when the call seated (or moved) the candidate, 0 when it wrote nothing
  int remaining = 0;  // free seats left after the call; 0 when nothing was assigned
  bool auto_closed = false;  // the call closed the slot's check-in
};

using ExamCheckinListPage = PageOf<ExamCheckin>;

// A refusal of a check-in operation, with its text: bad input by default; the admission
// conflicts (check-in not open or closed, no free seat, a seat or candidate already seated) are
// conflicts, a seated check-in that is not there (any more) is not found.
class ExamCheckinRefused : public Refusal {
 public:
  explicit ExamCheckinRefused(const std::string& text, Kind kind = kInvalid)
      : Refusal(kind, text) {}
};

// "未找到就位记录": no seated check-in where one was asked for.
inline constexpr char kNoSeatedCheckin[] = "未找到就位记录";

// The seat already holds a seated candidate in this slot and room group.
class ExamSeatOccupied : public ExamCheckinRefused {
 public:
  ExamSeatOccupied() : ExamCheckinRefused("该考位已有考生就位", kConflict) {}
};

// "proctor_manual" and "seat_terminal" stay; anything else is "draw_desk".
std::string NormalizeCheckinChannel(std::string_view channel);

struct ExamCheckinInput {
  int64_t exam_task_id = 0;
  std::optional<int64_t> exam_slot_id;
  std::optional<int64_t> exam_group_id;  // the room group whose room holds the seat
  int64_t exam_candidate_id = 0;
  std::string seat_no;  // as asked; trimmed, then matched to the room's seat
  std::string channel;  // normalised by NormalizeCheckinChannel
  std::optional<int64_t> created_by;
};

struct InsertedCheckin {
  int64_t id = 0;
  std::string seat_no;  // as stored: the room seat's own number
};

// Inserts a seated check-in inside the caller's transaction. The seat number is the group's room
// seat whose trimmed number equals the asked one, else whose number is the same decimal number
// ("7" and "07"); a room without such a seat keeps the trimmed number. ExamCheckinRefused("seat_no
// required") for a blank number; ExamSeatOccupied when the seat of that slot and group is taken
// (before the insert, or by the unique index of a racing insert). Two statements.
InsertedCheckin InsertExamCheckin(pg::Tx& tx, const ExamCheckinInput& in);

// NotFound when no check-in has the ID.
ExamCheckin GetExamCheckin(Store& store, int64_t checkin_id);

// The task's seated check-ins, limited to the slot and the room group when their IDs are above 0,
// oldest first (check-in time, then ID); paged by the paging rule (core/paging.h). Two
// statements sent together.
ExamCheckinListPage ListExamCheckinsPaged(Store& store, int64_t task_id, int64_t slot_id,
                                          int64_t group_id, PageReq page);

// Whether the candidate is seated in any slot.
bool CandidateHasActiveCheckin(Store& store, int64_t candidate_id);

// The seated check-ins of the task's slot, of one room group when `group_id` is above 0.
int64_t CountSeatedCheckinsForSlot(Store& store, int64_t task_id, int64_t slot_id,
                                   int64_t group_id);

// Inside the caller's transaction: sets the seated check-in `ci` "cancelled" while it is still
// seated and, with `clear_roster_seat`, empties the candidate's roster seat while it still equals
// the check-in's seat. False when the row was no longer seated (nothing written).
bool CancelSeatedCheckin(pg::Tx& tx, const ExamCheckin& ci, bool clear_roster_seat);

// Logs an event of the check-in as it stands (its task, slot, group, candidate, seat and channel),
// best effort: a failure is swallowed.
void LogCheckinEvent(Store& store, const ExamCheckin& ci, std::string_view event_type,
                     std::optional<int64_t> operator_id, std::string_view remark);
// The "unseat" event of a cancelled check-in.
void LogCheckinUnseated(Store& store, const ExamCheckin& ci);

// Cancels a seated check-in of the task: NotFound for an unknown check-in;
// ExamCheckinRefused("checkin does not belong to task") for another task's;
// ExamCheckinRefused("未找到就位记录") when it is not (or no longer) seated. With
// `clear_roster_seat` the candidate's roster seat is emptied in the same transaction while it
// still equals the check-in's seat. Then the "unseat" event is logged (best effort) and the
// check-in is returned as read after the commit.
ExamCheckin CancelExamCandidateCheckin(Store& store, int64_t task_id, int64_t checkin_id,
                                       bool clear_roster_seat);

// Cancels the newest seated check-in of the task's slot on the seat (trimmed, matched as the
// insert matches a room's seat), in the room group when `group_id` is above 0 (the rooms of a
// venue-pool slot each have their own seat of a number): ExamCheckinRefused("seat_no required")
// for a blank seat, ("未找到就位记录") when none is seated; then as CancelExamCandidateCheckin.
ExamCheckin CancelExamCandidateCheckinBySeat(Store& store, int64_t task_id, int64_t slot_id,
                                             int64_t group_id, std::string_view seat_no,
                                             bool clear_roster_seat);

}  // namespace orvella::repository
