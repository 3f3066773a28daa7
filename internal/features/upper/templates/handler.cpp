/*
 * Publishes experiments as templates to child schools, lists the publications and serves their
 * media to the children. Publishing stores one batch of publications through the repository; a
 * later media request is checked against those records before the object store is read.
 * Administrators and children therefore meet only in the stored publications, as the handler
 * itself keeps no state between requests.
 */
#include "internal/features/upper/templates/handler.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/services/sync/downlink/downlink.h"
#include "internal/services/sync/downlink/synckit.h"
#include "internal/services/upper/scope/upperkit.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::upper::templates {
namespace {

using nlohmann::json;

}  // namespace

web::ojson ToJSON(const repository::TemplatePublication& p) {
  web::ojson j{{"id", p.id}, {"experiment_id", p.experiment_id}, {"school_id", p.school_id}};
  web::PutNonEmpty(j, "school_code", p.school_code);
  web::PutNonEmpty(j, "school_name", p.school_name);
  j["version"] = p.version;
  j["auto_enable"] = p.auto_enable;
  j["status"] = p.status;
  j["published_at"] = text::FormatRFC3339Nano(p.published_at);
  // The key is absent, not null, until a delivery time is set.
  if (p.delivered_at) j["delivered_at"] = text::FormatRFC3339Nano(*p.delivered_at);
  return j;
}

void Handler::PublishTemplate(web::Context& c) const {
  int64_t experiment_id = 0;
  std::vector<int64_t> school_ids;
  bool auto_enable = false;
  std::string target_kind, target_level;
  web::Binder b(c);
  b.Int("experiment_id", experiment_id).Required();
  b.Ints("school_ids", school_ids);
  b.Bool("auto_enable", auto_enable);
  b.Text("target_kind", target_kind);
  b.Text("target_level", target_level);
  if (!b.Ok()) return b.Fail();

  c.SetFailText("lookup failed");
  try {
    // Called for its NotFound alone; the experiment it returns is not used.
    repository::GetExperiment(store, experiment_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "experiment not found");
  }
  // Read outside the try block, so that an invalid_argument turned into a 400 can come from the
  // target resolution alone.
  const std::vector<repository::RegisteredSchool> schools =
      repository::ListRegisteredSchools(store);
  std::vector<repository::RegisteredSchool> targets;
  try {
    targets = upperkit::ResolvePublishSchools(schools, school_ids, target_kind, target_level);
  } catch (const std::invalid_argument& e) {
    throw web::HttpError(400, e.what());
  }
  if (targets.empty()) throw web::HttpError(400, "no target schools");

  c.SetFailText("publish failed");
  web::ojson items = web::ojson::array();
  for (const auto& p :
       repository::PublishTemplateToSchools(store, experiment_id, targets, auto_enable)) {
    items.push_back(ToJSON(p));
  }
  c.JSON(201, web::ojson{{"items", items}});
}

// A missing experiment_id goes on as 0; other values are passed unchanged.
void Handler::ListPublications(web::Context& c) const {
  const int64_t experiment_id = web::QueryInt(c, "experiment_id").value_or(0);
  web::ojson items = web::ojson::array();
  for (const auto& p : repository::ListTemplatePublications(store, experiment_id)) {
    items.push_back(ToJSON(p));
  }
  c.JSON(200, web::ojson{{"items", items}});
}

// Token, metadata, pending publication and key prefix are checked in that order, and the object
// store is asked last. The school id comes from the verified caller, never from the metadata.
void Handler::DownloadTemplateMedia(web::Context& c) const {
  const synckit::SyncMeta caller = synckit::VerifySchoolSyncMeta(store, c);
  const repository::RegisteredSchool& school = caller.school;

  // With exceptions off, text that does not parse yields a discarded value. An array or a bare
  // number does parse, hence the second test for an object.
  const json meta = json::parse(caller.metadata, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) throw web::HttpError(400, "invalid metadata");
  syncproto::TemplateMediaDownloadMetadata m;
  try {
    m = syncproto::TemplateMediaDownloadMetadataFromJSON(meta);
  } catch (const syncproto::Invalid&) {
    throw web::HttpError(400, "invalid metadata");
  }
  const int64_t publication_id = m.publication_id;
  const int64_t template_id = m.template_id;
  const std::string& key = m.object_key;
  if (publication_id <= 0 || template_id <= 0 || text::TrimSpace(key).empty()) {
    throw web::HttpError(400, "invalid template media metadata");
  }
  // Only NotFound becomes the 403; a storage failure passes through as it is, unlike in the exam
  // candidate photo download, which answers 403 for both.
  try {
    repository::VerifyPendingTemplatePublication(store, publication_id, school.id, template_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(403, "publication not pending for school");
  }
  // Template 7 admits keys under "experiments/7/"; the closing slash keeps those of template 70
  // out. template_id was matched with the publication just above, so the key is bound to it as
  // well.
  if (!objectkey::Under(key, "experiments/" + std::to_string(template_id) + "/")) {
    throw web::HttpError(400, "object key does not match template");
  }
  synckit::ServeMediaObject(c, minio, key, max_media_bytes);
}

}  // namespace orvella::features::upper::templates
