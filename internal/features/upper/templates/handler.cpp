#include "internal/features/upper/templates/handler.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/synckit/synckit.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::upper::templates {
namespace {

using nlohmann::json;
namespace em_bucket {
constexpr char kVideos[] = "videos";
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// Whether a key holds a "." or ".." segment or an empty one: such keys could name another
// folder once a store cleans the path.
bool HasDotSegment(const std::string& key) {
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    const std::string_view seg(key.data() + start, end - start);
    if (seg == "." || seg == ".." || (seg.empty() && end != key.size())) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<repository::RegisteredSchool> ResolvePublishSchools(
    const std::vector<repository::RegisteredSchool>& all, const std::vector<int64_t>& chosen,
    const std::string& target_kind, const std::string& target_level) {
  const std::string kind = Lower(text::TrimSpace(target_kind));
  const std::string level = text::TrimSpace(target_level);
  std::vector<repository::RegisteredSchool> candidates;
  for (const repository::RegisteredSchool& s : all) {
    if (s.status != "active") continue;
    const bool upper = s.node_kind == "upper";
    if (kind == "upper" && !upper) continue;
    if (kind == "school" && upper) continue;
    if (!level.empty() && upper && s.node_level != level) continue;
    candidates.push_back(s);
  }
  if (chosen.empty()) return candidates;
  std::vector<repository::RegisteredSchool> out;
  for (int64_t id : chosen) {
    auto it = std::find_if(candidates.begin(), candidates.end(),
                           [id](const repository::RegisteredSchool& s) { return s.id == id; });
    if (it == candidates.end()) {
      throw std::invalid_argument("invalid or out-of-jurisdiction child_id");
    }
    out.push_back(*it);
  }
  return out;
}

web::ojson ToJSON(const repository::TemplatePublication& p) {
  web::ojson j{{"id", p.id}, {"experiment_id", p.experiment_id}, {"school_id", p.school_id}};
  web::PutNonEmpty(j, "school_code", p.school_code);
  web::PutNonEmpty(j, "school_name", p.school_name);
  j["version"] = p.version;
  j["auto_enable"] = p.auto_enable;
  j["status"] = p.status;
  j["published_at"] = text::FormatRFC3339Nano(p.published_at);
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
    repository::GetExperiment(store, experiment_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "experiment not found");
  }
  const std::vector<repository::RegisteredSchool> schools =
      repository::ListRegisteredSchools(store);
  std::vector<repository::RegisteredSchool> targets;
  try {
    targets = ResolvePublishSchools(schools, school_ids, target_kind, target_level);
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

void Handler::ListPublications(web::Context& c) const {
  const int64_t experiment_id = web::QueryInt(c, "experiment_id").value_or(0);
  web::ojson items = web::ojson::array();
  for (const auto& p : repository::ListTemplatePublications(store, experiment_id)) {
    items.push_back(ToJSON(p));
  }
  c.JSON(200, web::ojson{{"items", items}});
}

void Handler::DownloadTemplateMedia(web::Context& c) const {
  const std::string meta_text = c.req().Header("X-Sync-Metadata");
  if (meta_text.empty()) throw web::HttpError(401, synckit::kMissingAuth);
  const repository::RegisteredSchool school = synckit::VerifySchoolSync(store, c);

  const json meta = json::parse(meta_text, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) throw web::HttpError(400, "invalid metadata");
  int64_t publication_id = 0, template_id = 0;
  std::string key;
  try {
    publication_id = meta.value("publication_id", int64_t{0});
    template_id = meta.value("template_id", int64_t{0});
    key = meta.value("object_key", "");
  } catch (const json::exception&) {
    throw web::HttpError(400, "invalid metadata");
  }
  if (publication_id <= 0 || template_id <= 0 || text::TrimSpace(key).empty()) {
    throw web::HttpError(400, "invalid template media metadata");
  }
  try {
    repository::VerifyPendingTemplatePublication(store, publication_id, school.id, template_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(403, "publication not pending for school");
  }
  const std::string prefix = "experiments/" + std::to_string(template_id) + "/";
  if (key.rfind(prefix, 0) != 0 || HasDotSegment(key)) {
    throw web::HttpError(400, "object key does not match template");
  }
  s3::ObjectInfo info;
  try {
    info = minio.StatObject(em_bucket::kVideos, key, s3::After(std::chrono::seconds(30)));
  } catch (const std::exception& e) {
    if (s3::IsNotFound(e)) throw web::HttpError(404, "file not found");
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw;  // any other refusal of the store is the route's failure
  }
  if (info.size > max_media_bytes) throw web::HttpError(400, "file too large");
  c.SetFailText("read file failed");
  // The type of the key's extension within the allow-list, never the stored one.
  const objectserve::ServedType served = objectserve::ServedTypeOfKey(key);
  c.SetHeader("X-Content-Type-Options", "nosniff");
  if (served.attachment) c.SetHeader("Content-Disposition", "attachment");
  c.SetHeader("Content-Length", std::to_string(info.size));
  const s3::Client* client = &minio;
  c.Stream(200, served.content_type, [client, key](web::StreamWriter& w) {
    try {
      client->GetObjectTo(em_bucket::kVideos, key,
                          [&w](std::string_view chunk) { return w.Write(chunk); }, {},
                          s3::After(std::chrono::hours(1)));
    } catch (const std::exception&) {
      // Too late for a reply of its own: the reply stays short of its length and its connection
      // is closed.
    }
  });
}

}  // namespace orvella::features::upper::templates
