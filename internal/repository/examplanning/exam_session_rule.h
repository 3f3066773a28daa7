// The session rule: which exam task, room group and slot an exam session serves. Every read that
// goes from a session to its exam uses it. The exam session mapping (exam_slot_group_sessions: one
// session per slot and room group, written when exam day creates the sessions) is read first, so
// each room of a venue-pool slot finds its own group; else the slot whose own session column holds
// the session, with the slot's own group; else the session serves no exam slot (a lesson, or an
// exam session made outside exam planning).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/exam_scope_sql.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamSessionScope {
  int64_t task_id = 0;
  int64_t group_id = 0;
  int64_t slot_id = 0;
};

// The session serves no exam slot. Not NotFound: the session itself may well exist.
class SessionServesNoExamSlot : public Refusal {
 public:
  SessionServesNoExamSlot() : Refusal(kNotFound, "session serves no exam slot") {}
};

// The task, room group and slot of an exam session. One statement. Throws
// SessionServesNoExamSlot when the rule finds nothing.
ExamSessionScope ExamScopeForSession(Store& store, int64_t session_id);

// The exam task of a session by the rule, for every exam session (a further room of a venue-pool
// slot included); none when the session serves no exam slot.
std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id);

}  // namespace orvella::repository
