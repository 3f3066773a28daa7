// Exam slots (exam_slots): one scheduled run of a room group, with its representative session
// and its exam-day phase.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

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
// "grouping" task becomes "scheduled".
ExamSlot CreateExamSlot(Store& store, int64_t exam_task_id, int64_t exam_group_id, int slot_no,
                        const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at);
// NotFound; "slot already has session" once its own session is set. An absent start clears it.
ExamSlot UpdateExamSlot(Store& store, int64_t id, const std::string& title,
                        const std::optional<ExamSlot::TimePoint>& scheduled_start_at, int slot_no);
// NotFound; "slot already has session".
void DeleteExamSlot(Store& store, int64_t id);

}  // namespace orvella::repository
