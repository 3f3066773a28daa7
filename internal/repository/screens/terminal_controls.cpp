#include "internal/repository/screens/terminal_controls.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_columns.h"

namespace orvella::repository {

void SetSessionAiAssistant(Store& store, int64_t session_id, bool enabled) {
  if (WriteSessionAiAssistant(store, session_id, enabled) == 0) throw NotFound();
}

}  // namespace orvella::repository
