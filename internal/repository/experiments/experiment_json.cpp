/*
 * Builds the JSON replies for an experiment and for an equipment link. Scalar fields are copied,
 * times are formatted as text, and stored documents pass through RawDocument, so a damaged one
 * becomes null instead of failing the whole reply. Keys appear in the order they are assigned,
 * because the ordered JSON type keeps insertion order; moving a line moves its key. The stored
 * design snapshot is not part of the reply.
 */
#include "internal/repository/experiments/experiment_json.h"

#include <nlohmann/json.hpp>

#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// A stored JSON document embedded as JSON; null when empty or unreadable.
ojson RawDocument(const std::string& text) {
  if (text.empty()) return nullptr;
  // The final false turns off parse exceptions: bad text gives a discarded value, which the next
  // line turns into null.
  ojson j = ojson::parse(text, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

std::string RecordTime(std::chrono::system_clock::time_point t) {
  return text::FormatRFC3339Nano(t);
}

}  // namespace

ojson ToJSON(const Experiment& e) {
  ojson j = ojson::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["subject"] = e.subject;
  j["grade_level"] = e.grade_level;
  j["grade"] = e.grade;
  if (e.semester_id) j["semester_id"] = *e.semester_id;
  j["status"] = e.status;
  j["summary"] = e.summary;
  j["purpose"] = e.purpose;
  j["principle"] = e.principle;
  j["video_category"] = e.video_category;
  j["eyepiece_enabled"] = e.eyepiece_enabled;
  // This key and the four after it are written even when empty. A list row, which carries no
  // camera requirements, therefore shows null here.
  j["camera_requirements_json"] = RawDocument(e.camera_requirements_json);
  j["steps_json"] = RawDocument(e.steps_json);
  j["media_json"] = RawDocument(e.media_json);
  j["flow_json"] = RawDocument(e.flow_json);
  j["rubric_json"] = RawDocument(e.rubric_json);
  if (e.upper_template_id) j["upper_template_id"] = *e.upper_template_id;
  if (e.template_version) j["template_version"] = *e.template_version;
  j["ai_exp_code"] = e.ai_exp_code;
  if (e.created_by) j["created_by"] = *e.created_by;
  if (e.enabled_at) j["enabled_at"] = RecordTime(*e.enabled_at);
  if (!e.locked_reason.empty()) j["locked_reason"] = e.locked_reason;
  j["edit_locked"] = e.edit_locked;
  j["created_at"] = RecordTime(e.created_at);
  j["updated_at"] = RecordTime(e.updated_at);
  auto text = [&j](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  text("resource_code", e.resource_code);
  text("base_name", e.base_name);
  text("unit", e.unit);
  text("difficulty", e.difficulty);
  text("class_type", e.class_type);
  text("safety_level", e.safety_level);
  // Zero stands for no duration, so it is left out like an empty text.
  if (e.duration_minutes != 0) j["duration_minutes"] = e.duration_minutes;
  // Leaves the key out for empty text, but unreadable text still gives the key with null. So ""
  // yields no tags_json, while "{bad" yields "tags_json":null.
  auto raw = [&j](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = RawDocument(v);
  };
  raw("tags_json", e.tags_json);
  raw("teacher_guide_json", e.teacher_guide_json);
  raw("student_guide_json", e.student_guide_json);
  raw("student_report_json", e.student_report_json);
  raw("materials_json", e.materials_json);
  raw("variants_json", e.variants_json);
  text("resource_source", e.resource_source);
  j["has_video"] = e.has_video;
  j["is_virtual"] = e.is_virtual;
  raw("virtual_package_json", e.virtual_package_json);
  return j;
}

ojson ToJSON(const EquipmentLink& l) {
  // A list made up of pairs that start with a string becomes an object, not an array.
  return ojson{{"equipment_id", l.equipment_id},
               {"name", l.name},
               {"code", l.code},
               {"subject", l.subject},
               {"category", l.category},
               {"unit", l.unit},
               {"quantity", l.quantity},
               {"sort_order", l.sort_order}};
}

}  // namespace orvella::repository
