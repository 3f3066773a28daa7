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
#include "internal/synckit/synckit.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::sync::templates {

using nlohmann::json;

void Handler::ListPendingTemplates(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  web::ojson items = web::ojson::array();
  for (const auto& it : repository::ListPendingTemplatesForSchool(store, school.id)) {
    items.push_back(syncproto::ToJSON(it));
  }
  c.JSON(200, web::ojson{{"items", items}});
}

void Handler::AckTemplates(web::Context& c) const {
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);
  std::vector<int64_t> ids;
  const std::string& body = c.req().body;
  if (!text::TrimSpace(body).empty()) {
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw web::HttpError(400, "invalid json");
    if (doc.contains("publication_ids") && !doc["publication_ids"].is_null()) {
      const json& list = doc["publication_ids"];
      if (!list.is_array()) throw web::HttpError(400, "invalid json");
      for (const json& v : list) {
        if (!v.is_number_integer()) throw web::HttpError(400, "invalid json");
        ids.push_back(v.get<int64_t>());
      }
    }
  }
  if (ids.empty()) throw web::HttpError(400, "publication_ids required");
  repository::MarkTemplatePublicationsDelivered(store, school.id, ids);
  try {
    repository::MarkDownlinkDelivered(store, repository::kDownlinkTemplate, ids, school.id);
    repository::TouchRegisteredSchoolSync(store, school.id);
  } catch (const std::exception& e) {
    // The audit and the last sync time follow the acknowledgement; they do not undo it.
    log::Warn("template ack audit failed",
              {{"school_id", school.id}, {"error", std::string(e.what())}});
  }
  c.JSON(200, web::ojson{{"message", "acknowledged"}, {"count", ids.size()}});
}

}  // namespace orvella::features::sync::templates
