/*
 * Looks a child school up in the registry; an unknown ID and a school that is not active both give
 * false.
 */
#include "internal/repository/identity/registered_schools_read.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

bool ChildInJurisdiction(Store& store, int64_t child_id) {
  return store.pool
      .QueryRow(
          "SELECT EXISTS (SELECT 1 FROM registered_schools WHERE id = $1 AND status = 'active')",
          child_id)[0]
      .as<bool>();
}

}  // namespace orvella::repository
