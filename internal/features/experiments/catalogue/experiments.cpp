// The experiment library as terminals browse it outside a lesson: enabled experiments as cards,
// one experiment with its texts, guides and media, and the two reference lists (semesters and
// enabled equipment) whose IDs a terminal's experiment create carries. Every media address is a
// terminal media proxy URL.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/features/experiments/catalogue/handler.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_catalog.h"
#include "internal/repository/roster/semesters.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/terminals/sessionpayload/media_urls.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::catalogue {
namespace {

using terminalkit::DeviceMediaProxyURL;
using terminalkit::RequestPublicBase;
using web::ojson;

// A stored JSON document as a value; the text itself when it is not JSON.
ojson StoredDocument(const std::string& stored) {
  ojson j = ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? ojson(stored) : j;
}

// The card of one catalogue row. The cover is addressed through the media proxy, and only when
// it is the experiment's own object.
ojson DeviceExperimentCard(const repository::ExperimentCatalogItem& v, std::string_view base) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["subject"] = v.subject;
  j["grade_level"] = v.grade_level;
  j["grade"] = v.grade;
  j["summary"] = v.summary;
  j["purpose"] = v.purpose;
  j["video_category"] = v.video_category;
  j["eyepiece_enabled"] = v.eyepiece_enabled;
  if (!v.cover_object_key.empty()) {
    experimentmedia::Asset cover;
    cover.bucket = v.cover_bucket;
    cover.object_key = v.cover_object_key;
    if (experimentmedia::ReferenceAllowed(v.id, cover)) {
      j["cover_url"] = terminalkit::DeviceMediaProxyURL(base, v.cover_bucket, v.cover_object_key);
    }
  }
  j["demo_video_count"] = v.demo_video_count;
  j["updated_at"] = v.updated_at;
  return j;
}

// The experiment as a terminal's catalogue shows it (no equipment).
ojson DeviceExperimentDetail(const repository::Experiment& e) {
  ojson j = ojson::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["subject"] = e.subject;
  j["grade_level"] = e.grade_level;
  j["grade"] = e.grade;
  j["summary"] = e.summary;
  j["purpose"] = e.purpose;
  j["principle"] = e.principle;
  j["video_category"] = e.video_category;
  j["eyepiece_enabled"] = e.eyepiece_enabled;
  j["status"] = e.status;
  j["resource_code"] = e.resource_code;
  j["base_name"] = e.base_name;
  j["unit"] = e.unit;
  j["difficulty"] = e.difficulty;
  j["class_type"] = e.class_type;
  j["safety_level"] = e.safety_level;
  j["duration_minutes"] = e.duration_minutes;
  // The reading rules already give [] and {} for empty documents.
  j["tags_json"] = StoredDocument(e.tags_json);
  j["teacher_guide_json"] = StoredDocument(e.teacher_guide_json);
  j["student_guide_json"] = StoredDocument(e.student_guide_json);
  j["student_report_json"] = StoredDocument(e.student_report_json);
  j["materials_json"] = StoredDocument(e.materials_json);
  j["variants_json"] = StoredDocument(e.variants_json);
  j["resource_source"] = e.resource_source;
  return j;
}

ojson SemesterJSON(const repository::SchoolSemester& s) {
  return ojson{{"id", s.id},
               {"name", s.name},
               {"start_date", text::FormatRFC3339(s.start_date)},
               {"end_date", text::FormatRFC3339(s.end_date)},
               {"is_current", s.is_current}};
}

// {"media_urls", "steps_resolved"} of the experiment as the media service resolves them (each
// null when absent).
ojson ResolvedMedia(const experimentmedia::ExperimentMedia& media,
                    const repository::Experiment& e) {
  const experimentmedia::EnrichedExperiment en = media.Enrich(e);
  ojson j = ojson::object();
  j["media_urls"] = en.media_urls ? experimentmedia::ToJSON(*en.media_urls) : ojson(nullptr);
  j["steps_resolved"] =
      en.steps_resolved ? experimentmedia::ToJSON(*en.steps_resolved) : ojson(nullptr);
  return j;
}

// The equipment card of a catalogue row.
ojson EquipmentCard(const repository::LabEquipment& v) {
  return ojson{{"id", v.id},           {"name", v.name},         {"code", v.code},
               {"subject", v.subject}, {"category", v.category}, {"unit", v.unit}};
}

}  // namespace

void Handler::ListExperiments(web::Context& c) const {
  repository::ExperimentCatalogFilter f;
  f.subject = text::TrimSpace(c.Query("subject"));
  f.grade_level = text::TrimSpace(c.Query("grade_level"));
  f.keyword = text::TrimSpace(c.Query("q"));
  f.grade = text::TrimSpace(c.Query("grade"));
  f.video_category = text::TrimSpace(c.Query("video_category"));
  f.has_video = text::TrimSpace(c.Query("has_video"));
  const repository::ExperimentCatalogPage p = repository::ListEnabledExperimentsPaged(
      store, web::QueryInt(c, "page", 1), web::QueryInt(c, "page_size", 12), f);
  const std::string base = RequestPublicBase(c.req());
  ojson items = ojson::array();
  for (const auto& item : p.items) items.push_back(DeviceExperimentCard(item, base));
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}});
}

void Handler::GetExperiment(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  if (id < 1) throw web::HttpError(400, "invalid id");
  // A missing experiment answers 404 "not found" through the router.
  const repository::Experiment e = repository::GetExperiment(store, id);
  if (e.status != repository::kExperimentEnabled) throw web::HttpError(404, "not found");
  ojson reply = DeviceExperimentDetail(e);
  ojson media = ResolvedMedia(exp_media, e);
  terminalkit::RewriteEnrichedExperimentMedia(c.req(), &media);
  reply["media_urls"] = std::move(media["media_urls"]);
  reply["steps_resolved"] = std::move(media["steps_resolved"]);
  c.JSON(200, reply);
}

void Handler::ListSemesters(web::Context& c) const {
  ojson items = ojson::array();
  for (const auto& s : repository::ListSchoolSemesters(store)) items.push_back(SemesterJSON(s));
  c.JSON(200, ojson{{"items", std::move(items)}});
}

void Handler::ListEquipment(web::Context& c) const {
  repository::EquipmentFilter f;
  f.subject = text::TrimSpace(c.Query("subject"));
  f.status = "enabled";
  f.keyword = text::TrimSpace(c.Query("q"));
  ojson items = ojson::array();
  for (const auto& row : repository::ListLabEquipment(store, f)) {
    items.push_back(EquipmentCard(row));
  }
  c.JSON(200, ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::experiments::catalogue
