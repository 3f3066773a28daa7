/*
 * Finds a device's active session for the assistant, or nullopt when it has none, and adds the
 * session's assistant switch through a second query.
 */
#include "internal/repository/ai/assistant_session.h"

#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

std::optional<AssistantSession> GetAssistantSession(Store& store, std::string_view device_id) {
  SessionWithDevice active;
  try {
    active = GetActiveSessionForDevice(store, device_id);
  } catch (const NotFound&) {
    return std::nullopt;
  }
  AssistantSession out{.session_id = active.session.id,
                       .session_type = active.session.session_type,
                       .experiment_name = active.session.experiment_name};
  const pg::Result r =
      store.pool.Query("SELECT ai_assistant_enabled FROM sessions WHERE id = $1", out.session_id);
  // If the session's row is gone by the second query, the switch keeps the struct's default.
  if (!r.empty()) out.ai_assistant_enabled = r[0][0].get<bool>();
  return out;
}

}  // namespace orvella::repository
