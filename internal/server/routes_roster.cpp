// Rows of the school roster and reference data.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSchoolRosterRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  (void)g;
  (void)s;
  (void)r;
}

void RegisterUpperRosterRows(CommonGroups& g, UpperGroups& u, const Routes& r) {
  (void)g;
  (void)u;
  (void)r;
}

}  // namespace orvella::server
