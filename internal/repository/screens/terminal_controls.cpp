#include "internal/repository/screens/terminal_controls.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

void SetSessionAiAssistant(Store& store, int64_t session_id, bool enabled) {
  const uint64_t n = store.pool.Exec(
      "UPDATE sessions SET ai_assistant_enabled = $2, updated_at = NOW() WHERE id = $1",
      session_id, enabled);
  if (n == 0) throw NotFound();
}

}  // namespace orvella::repository
