#include "internal/features/gov/syncapi/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/synckit/synckit.h"

namespace orvella::features::gov::syncapi {

void Handler::SyncPublications(web::Context& c) const {
  synckit::VerifySchoolSync(store, c,
                            {.missing = "missing sync token", .invalid = "invalid sync token"});
  c.JSON(200, repository::ItemsJSON(repository::ListPublishedGov(store)));
}

}  // namespace orvella::features::gov::syncapi
