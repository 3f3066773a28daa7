// The teacher's pointer of a session: a marker position the room's terminals draw over the shared
// view, kept as JSON in the session's teacher_pointer column.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct TeacherPointer {
  int64_t session_id = 0;
  bool active = false;
  double x = 0;            // 0 to 1, a fraction of the shared view's width
  double y = 0;            // 0 to 1, a fraction of its height
  bool visible = false;    // never true while inactive
  int64_t updated_at = 0;  // Unix seconds
};

// {"session_id", "active", "x", "y", "visible", "updated_at"}.
nlohmann::ordered_json ToJSON(const TeacherPointer& p);
// Throws nlohmann's errors on a document that does not decode.
TeacherPointer TeacherPointerFromJSON(const nlohmann::json& j);

// The stored pointer; while nothing is stored (NULL, empty or "null") a pointer carrying only the
// session's ID. Throws NotFound for a missing session, the decoding error for a bad document.
TeacherPointer GetSessionTeacherPointer(Store& store, int64_t session_id);
// Stores the pointer whole and touches the session. Throws NotFound when no session has the ID.
void SaveSessionTeacherPointer(Store& store, int64_t session_id, const TeacherPointer& p);

}  // namespace orvella::repository
