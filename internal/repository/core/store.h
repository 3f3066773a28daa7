// The data layer's one Store: it holds the process-wide PostgreSQL pool and nothing else. Each
// domain declares its queries as free functions in namespace orvella::repository, in a header of
// its own, taking the Store first: repository::GetUser(store, id).
//
// This header also brings the core every domain shares: the error values, system_config and the
// two user lookups.
#pragma once

namespace orvella::pg {
class Pool;
}

namespace orvella::repository {

struct Store {
  pg::Pool& pool;
};

}  // namespace orvella::repository

#include "internal/repository/core/errors.h"         // IWYU pragma: export
#include "internal/repository/core/system_config.h"  // IWYU pragma: export
#include "internal/repository/core/user_login.h"     // IWYU pragma: export
