// The node-facing rows of the template downlink: the templates pending for the calling child and
// their acknowledgement.
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/sync/templates/handler.h"
#include "internal/repository/upper/downlink_audit.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/repository/upper/template_publications.h"
#include "internal/services/sync/downlink/downlink.h"
#include "internal/services/sync/downlink/synckit.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::sync::templates {

using nlohmann::json;

// The school comes from the verification, which runs before the query, so a caller gets the list
// of the school it proved to be. Nothing is marked delivered here. With no templates pending,
// items is an empty array, not null.
void Handler::ListPendingTemplates(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  web::ojson items = web::ojson::array();
  for (const auto& it : repository::ListPendingTemplatesForSchool(store, school.id)) {
    items.push_back(syncproto::ToJSON(it));
  }
  c.JSON(200, web::ojson{{"items", items}});
}

// Verification precedes reading the body and parsing the IDs, and the marking uses the verified
// school's ID.
void Handler::AckTemplates(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  synckit::ReadSyncBody(c);
  const std::vector<int64_t> ids = synckit::AckPublicationIDs(c);
  // Kept outside the try: if this marking throws, the child gets an error and not "acknowledged".
  repository::MarkTemplatePublicationsDelivered(store, school.id, ids);
  try {
    repository::MarkDownlinkDelivered(store, repository::kDownlinkTemplate, ids, school.id);
    repository::TouchRegisteredSchoolSync(store, school.id);
  } catch (const std::exception& e) {
    // The audit and the last sync time follow the acknowledgement; they do not undo it.
    log::Warn("template ack audit failed",
              {{"school_id", school.id}, {"error", std::string(e.what())}});
  }
  // Counts the IDs parsed from the body, not rows changed: three IDs give 3 whatever the update
  // touched.
  c.JSON(200, web::ojson{{"message", "acknowledged"}, {"count", ids.size()}});
}

}  // namespace orvella::features::sync::templates
