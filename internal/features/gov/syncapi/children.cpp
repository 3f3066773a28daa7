/*
 * Serves child nodes the published oversight records and the decisions made for them, both behind
 * the same sync-token check.
 */
#include "internal/features/gov/syncapi/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/sync/downlink/synckit.h"

namespace orvella::features::gov::syncapi {

namespace {

constexpr synckit::SyncRefusals kRefusals{.missing = "missing sync token",
                                          .invalid = "invalid sync token"};

}  // namespace

void Handler::SyncPublications(web::Context& c) const {
  // The school it returns is not needed, as the list does not depend on which child asks.
  synckit::VerifySchoolSync(store, c, kRefusals);
  c.JSON(200, repository::ItemsJSON(repository::ListPublishedGov(store)));
}

void Handler::SyncDecisions(web::Context& c) const {
  // The child's id comes from the token check and not from a request parameter, which keeps each
  // child to its own decisions.
  const repository::RegisteredSchool child = synckit::VerifySchoolSync(store, c, kRefusals);
  c.JSON(200, repository::ItemsJSON(repository::ListGovDecisionsForChild(store, child.id)));
}

}  // namespace orvella::features::gov::syncapi
