// The seat event log (exam_seat_events): one row per seat change, an audit trail nothing reads
// back. Writers log after their own transaction has committed and ignore a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kSeatEventConfirm[] = "confirm";
inline constexpr char kSeatEventUnseat[] = "unseat";
inline constexpr char kSeatEventTransfer[] = "transfer";

struct ExamSeatEvent {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  std::optional<int64_t> exam_slot_id;
  std::optional<int64_t> exam_group_id;
  std::optional<int64_t> exam_candidate_id;
  std::string seat_no;
  std::string from_seat_no;
  std::string event_type;
  std::string channel;
  std::optional<int64_t> operator_id;
  std::string remark;
  std::chrono::system_clock::time_point created_at{};
};

// Inserts the event with its texts trimmed and absent IDs as NULL; a blank event type writes
// nothing. Throws the database's error (callers ignore it).
void InsertExamSeatEvent(Store& store, const ExamSeatEvent& e);

}  // namespace orvella::repository
