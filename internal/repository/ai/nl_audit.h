// The audit of the natural-language query: one row per question asked.
#pragma once

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// The re-initialisation's statement: every question's audit row removed with the users.
TolerantStatement DeleteQueryAudits();

}  // namespace orvella::repository
