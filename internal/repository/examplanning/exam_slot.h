// Exam slots (exam_slots): one scheduled run of a room group, with its representative session
// and its exam-day phase.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct ExamSlot {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;
  std::string group_name;
  // Lists: the representative session; single reads: the slot's own session_id.
  std::optional<int64_t> session_id;
  std::string session_status;  // "" without a session (or when its row is gone)
  int slot_no = 0;
  std::string title;
  std::optional<TimePoint> scheduled_start_at;
  std::string status;          // "planned", "session_created", "running", "finished"
  std::string checkin_status;  // "not_open" when NULL, "open", "closed"
  std::optional<TimePoint> checkin_opened_at;
  std::optional<TimePoint> checkin_closed_at;
  bool venue_pool = false;
  int checkin_count = 0;  // lists only: check-ins with status "seated"
  std::string slot_phase;
  std::string slot_phase_label;
  TimePoint created_at;
  TimePoint updated_at;
};

struct SlotPhase {
  std::string phase;
  std::string label;
};

// The exam-day phase of a slot: the session's status ("pending", "running", "finished") wins,
// else the check-in status ("open", "closed", "not_open" or ""), else "idle".
SlotPhase ApplySlotPhase(const std::string& checkin_status, const std::string& session_status);

// The task's slots by scheduled start (slots without one last), slot_no, id. A slot shows its
// most active group session (running, pending, finished, other; newest first), else its own.
std::vector<ExamSlot> ListExamSlots(Store& store, int64_t exam_task_id);
// The slot with its own session. NotFound.
ExamSlot GetExamSlot(Store& store, int64_t id);

// NotFound for the task or group; ExamTaskNotEditable for an "active" or "finished" task; "group
// does not belong to task". An empty title becomes "<task name>-<group name>". A "draft" or
// "grouping" task becomes "scheduled" in the same transaction, which holds the task's slot lock.
ExamSlot CreateExamSlot(Store& store, int64_t exam_task_id, int64_t exam_group_id, int slot_no,
                        const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at);
// NotFound; "slot already has session" once its own session is set; a title holding a NUL byte
// is refused (kNulByteRefusal). An absent start clears it.
ExamSlot UpdateExamSlot(Store& store, int64_t id, const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at, int slot_no);
// NotFound; "slot already has session".
void DeleteExamSlot(Store& store, int64_t id);

// The slots of the IDs as GetExamSlot reads them, in ID order (creation order); IDs without a
// row are left out.
std::vector<ExamSlot> GetExamSlots(Store& store, const std::vector<int64_t>& ids);

// ---- Creating slots under the task's slot lock
//
// Whatever creates or removes a task's slots locks the task's row (FOR UPDATE) in its
// transaction first: slot numbers taken from the task's largest one then stay distinct while
// other requests create slots of the same task, and a generation sees the slots of the one before.

// The locked task, as the slot writes read it.
struct ExamSlotTaskLock {
  int64_t id = 0;
  std::string name;
  std::string status;
  int duration_minutes = 0;
};

// Locks the task's row in `tx`. NotFound; ExamTaskNotEditable for an "active" or "finished" task.
ExamSlotTaskLock LockExamTaskForSlots(pg::Tx& tx, int64_t exam_task_id);

struct NewExamSlot {
  int64_t exam_group_id = 0;
  int slot_no = 0;
  std::string title;
  std::optional<ExamSlot::TimePoint> scheduled_start_at;
};

// Inserts the slots in their order with one statement and, when any was inserted, moves a "draft"
// or "grouping" task to "scheduled" (`task.status` follows). Returns the new IDs in that order.
// A title holding a NUL byte is refused (ExamPlanningRefusal) before anything is written.
std::vector<int64_t> InsertExamSlots(pg::Tx& tx, ExamSlotTaskLock& task,
                                     const std::vector<NewExamSlot>& slots);

// Inside the caller's transaction: when the slot's own session is `session_id`, the slot loses it
// and goes back to "planned". Returns whether it did.
bool ReleaseExamSlotSession(pg::Tx& tx, int64_t slot_id, int64_t session_id);

// The refusal of a text the database cannot store (one holding a NUL byte).
inline constexpr const char* kNulByteRefusal = "invalid byte sequence for encoding \"UTF8\": 0x00";

}  // namespace orvella::repository
