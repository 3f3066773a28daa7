// The plain experiment record as a reply.
#include <nlohmann/json.hpp>

#include "internal/experimenthandler/experimenthandler.h"
#include "internal/repository/experiments/experiment.h"
#include "pkg/text/text.h"

namespace orvella::experimenthandler {
namespace {

// A stored JSON document as a value (key order kept); null when empty or not JSON.
web::ojson StoredJSON(const std::string& stored) {
  if (stored.empty()) return nullptr;
  // A parse failure comes back as a discarded value, which must not enter the reply, because it
  // does not serialise as valid JSON. It is swapped for null here.
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

}  // namespace

web::ojson ToJSON(const repository::Experiment& e) {
  web::ojson j = web::ojson::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["subject"] = e.subject;
  j["grade_level"] = e.grade_level;
  j["grade"] = e.grade;
  // Optional fields are left out when unset and are not sent as null.
  if (e.semester_id) j["semester_id"] = *e.semester_id;
  j["status"] = e.status;
  j["summary"] = e.summary;
  j["purpose"] = e.purpose;
  j["principle"] = e.principle;
  j["video_category"] = e.video_category;
  j["eyepiece_enabled"] = e.eyepiece_enabled;
  // These five documents have their key in every reply, with null for empty or unreadable text.
  // The documents written through `doc` further down differ: empty text drops the key, and only
  // unreadable text gives null.
  j["camera_requirements_json"] = StoredJSON(e.camera_requirements_json);
  j["steps_json"] = StoredJSON(e.steps_json);
  j["media_json"] = StoredJSON(e.media_json);
  j["flow_json"] = StoredJSON(e.flow_json);
  j["rubric_json"] = StoredJSON(e.rubric_json);
  if (e.upper_template_id) j["upper_template_id"] = *e.upper_template_id;
  if (e.template_version) j["template_version"] = *e.template_version;
  j["ai_exp_code"] = e.ai_exp_code;
  if (e.created_by) j["created_by"] = *e.created_by;
  if (e.enabled_at) j["enabled_at"] = text::FormatRFC3339Nano(*e.enabled_at);
  if (!e.locked_reason.empty()) j["locked_reason"] = e.locked_reason;
  j["edit_locked"] = e.edit_locked;
  j["created_at"] = text::FormatRFC3339Nano(e.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(e.updated_at);
  // Writes into j through the captured reference and skips empty text, so a missing key and an
  // empty stored value mean the same to a reader.
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  text("resource_code", e.resource_code);
  text("base_name", e.base_name);
  text("unit", e.unit);
  text("difficulty", e.difficulty);
  text("class_type", e.class_type);
  text("safety_level", e.safety_level);
  // A duration of 0 counts as not set and drops the key.
  if (e.duration_minutes != 0) j["duration_minutes"] = e.duration_minutes;
  auto doc = [&](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = StoredJSON(v);
  };
  doc("tags_json", e.tags_json);
  doc("teacher_guide_json", e.teacher_guide_json);
  doc("student_guide_json", e.student_guide_json);
  doc("student_report_json", e.student_report_json);
  doc("materials_json", e.materials_json);
  doc("variants_json", e.variants_json);
  text("resource_source", e.resource_source);
  // Both flags are written even when false, so a reader can rely on the keys.
  j["has_video"] = e.has_video;
  j["is_virtual"] = e.is_virtual;
  doc("virtual_package_json", e.virtual_package_json);
  return j;
}

}  // namespace orvella::experimenthandler
