// Which session a terminal belongs to. A terminal never names its session: it is worked out from
// the terminal's seat, the exam check-ins at that seat, the terminal's rows in session_devices and
// the exam rounds waiting in its room, afresh on every request. Reading is not free of effects:
// a terminal found through a check-in or a waiting exam round is enrolled in that exam session
// (a session_devices row with status "idle", written by EnsureSessionDeviceForExam of
// sessions/terminal_rows.h).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

// The session a terminal belongs to, with its row there.
struct DeviceSessionBind {
  Session session;
  SessionDevice device;  // id 0 when the enrolment in a waiting round could not be stored
  bool pending = false;  // an exam round that has not started, shown ahead of its start
};

// The resolution, first match wins:
//   1. the terminal's row with a verified candidate in a running or pending exam session that is
//      not submitted (running first, then the highest session);
//   2. for a seated terminal (a seat that exists, with a number): the exam session of a seated
//      check-in at its seat (enrolled); its running session, unless that is an exam of a task
//      that is no longer live; the room's waiting exam round (enrolled; pending);
//   3. for a terminal without a seat: its running session.
// Throws NotFound when the terminal belongs to no session, or is unknown; storage failures of
// steps 1, the check-in, the running session and the check-in's enrolment are thrown as they are.
DeviceSessionBind GetDeviceSessionContext(Store& store, std::string_view device_id);

// The terminal's running session as the resolution read it (GetActiveSessionForDevice): `read`
// when the statement answered (`row` none when the terminal is in no running session);
// otherwise the failure.
struct RunningSessionRead {
  bool read = false;
  std::optional<SessionWithDevice> row;
  std::exception_ptr failure;
};
// The same resolution for a terminal whose row the caller has just read (the request guard's):
// the reads of step 1, the check-in and the running session go out together, in one round trip.
// `running`, when given, receives the running-session read (also when NotFound is thrown).
DeviceSessionBind GetDeviceSessionContext(Store& store, const ClientDevice& dev,
                                          RunningSessionRead* running = nullptr);

// Step 1 of the resolution. Throws NotFound.
DeviceSessionBind GetVerifiedExamBindForDevice(Store& store, std::string_view device_id);
// The exam session (pending or running) of a seated check-in at a seat number of the room:
// running first, then the latest check-in, then the highest check-in ID. Throws NotFound.
Session ResolveExamSessionBySeatCheckin(Store& store, int64_t lab_id, std::string_view seat_no);
// The exam task of the session's slot is "scheduled" or "active"; no task or a failed read: false.
bool ExamSessionTaskIsLive(Store& store, int64_t session_id);
// The highest live ("scheduled" or "active") exam task with a room group in the room. Throws
// NotFound.
int64_t ResolveActiveExamTaskIDForLab(Store& store, int64_t lab_id);
// The room's next exam round: of its pending exam sessions, those of the room's live exam task by
// lowest slot number (none last); without one, the lowest session ID. One statement, then the
// session read whole. Throws NotFound.
Session GetPendingExamSessionForLab(Store& store, int64_t lab_id);

// One live exam sitting seen from a seat.
struct SeatExamSlotPreview {
  int64_t session_id = 0;
  int64_t slot_id = 0;
  int slot_no = 0;
  std::string slot_title;
  std::string session_status;  // "pending" or "running"
  std::string phase_label;     // "等待开考" or "考试中"
  std::string candidate_name;  // masked; "" when none
  std::string student_no;      // masked; "" when none
};

// The live sittings of a seat number (trimmed; blank: none) of the room: one per session, at most
// 8, from at most 40 seated check-ins (running first, then slot number, latest check-in, highest
// check-in ID) whose session is a pending or running exam of a live task.
std::vector<SeatExamSlotPreview> ListSeatLiveExamSlots(Store& store, int64_t lab_id,
                                                       std::string_view seat_no);

// The slot number of the session's mapping row, else of the slot recording the session; 0 when
// neither is found or the read fails.
int GetExamSlotNoForSession(Store& store, int64_t session_id);

// Masks, over the trimmed text's characters: a name keeps its first and last character
// ("*" alone for one, first + "*" for two); a student number of 1-4 characters is all "*", of 5-8
// keeps the first and last, of 9 or more the first three and the last three.
std::string MaskPersonName(std::string_view name);
std::string MaskStudentNo(std::string_view student_no);

}  // namespace orvella::repository
