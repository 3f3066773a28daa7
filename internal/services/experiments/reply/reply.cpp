// The experiment reply (experimentkit.h).
#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/experiments/reply/experimentkit.h"
#include "pkg/text/text.h"

namespace orvella::experimentkit {
namespace {

using web::ojson;

// A stored JSON document embedded as JSON; null when empty or unreadable.
ojson Raw(const std::string& text) {
  // Checked ahead of the parse, so a column never filled in gives null without being treated as
  // bad JSON.
  if (text.empty()) return nullptr;
  // The last argument turns parse exceptions off: malformed text comes back as a discarded value
  // instead of throwing, so one damaged column cannot fail the whole reply.
  ojson j = ojson::parse(text, nullptr, false);
  // A discarded value must not reach the reply, since nlohmann would not serialise it as valid
  // JSON.
  return j.is_discarded() ? ojson(nullptr) : j;
}

// Tests presence, not the value: a stored 0 is sent as 0, and an absent value as null, so the key
// is there in both cases.
template <class T>
ojson OrNull(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

std::string Time(std::chrono::system_clock::time_point t) { return text::FormatRFC3339Nano(t); }

}  // namespace

// Two steps reach outside the record: the equipment read, whose failure is absorbed, and
// media.Enrich, which stands outside the try, so anything it throws goes to the caller.
ojson ExperimentReply(repository::Store& store, const experimentmedia::ExperimentMedia& media,
                      const repository::Experiment& e) {
  ojson equipment = ojson::array();
  try {
    for (const auto& l : repository::ListExperimentEquipment(store, e.id)) {
      equipment.push_back(ToJSON(l));
    }
  } catch (const std::exception& err) {
    repository::SkipStep("read experiment equipment", err, {{"experiment_id", e.id}});
    // Also drops links already added if a later one threw, so the reply holds the full list or an
    // empty one.
    equipment = ojson::array();  // a failed read shows no links
  }
  // Only three facts about the snapshot are sent; the snapshot document itself is left out of the
  // reply.
  const repository::DesignSnapshotInfo snap =
      repository::DesignSnapshotMeta(e.design_snapshot_json);

  ojson j = ojson::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["subject"] = e.subject;
  j["grade_level"] = e.grade_level;
  j["status"] = e.status;
  j["summary"] = e.summary;
  j["purpose"] = e.purpose;
  j["principle"] = e.principle;
  j["eyepiece_enabled"] = e.eyepiece_enabled;
  // Stored text goes in parsed, so a column holding {"a":1} arrives as a nested object and not as
  // a quoted string.
  j["camera_requirements_json"] = Raw(e.camera_requirements_json);
  j["steps_json"] = Raw(e.steps_json);
  j["media_json"] = Raw(e.media_json);
  j["rubric_json"] = Raw(e.rubric_json);
  j["upper_template_id"] = OrNull(e.upper_template_id);
  j["template_version"] = OrNull(e.template_version);
  j["created_by"] = OrNull(e.created_by);
  j["enabled_at"] = e.enabled_at ? ojson(Time(*e.enabled_at)) : ojson(nullptr);
  j["locked_reason"] = e.locked_reason;
  j["edit_locked"] = e.edit_locked;
  j["created_at"] = Time(e.created_at);
  j["updated_at"] = Time(e.updated_at);
  // Either part may be absent on its own and then becomes null; the key is still sent.
  const experimentmedia::EnrichedExperiment en = media.Enrich(e);
  j["media_urls"] = en.media_urls ? experimentmedia::ToJSON(*en.media_urls) : ojson(nullptr);
  j["steps_resolved"] =
      en.steps_resolved ? experimentmedia::ToJSON(*en.steps_resolved) : ojson(nullptr);
  // The list is moved out here and must not be read below this point.
  j["equipment"] = std::move(equipment);

  j["has_design_snapshot"] = snap.present;
  j["design_snapshot_source"] = snap.source;
  j["design_snapshot_saved_at"] = snap.saved_at ? ojson(Time(*snap.saved_at)) : ojson(nullptr);
  j["flow_json"] = Raw(e.flow_json);
  j["tags_json"] = Raw(e.tags_json);
  j["teacher_guide_json"] = Raw(e.teacher_guide_json);
  j["student_guide_json"] = Raw(e.student_guide_json);
  j["student_report_json"] = Raw(e.student_report_json);
  j["materials_json"] = Raw(e.materials_json);
  j["variants_json"] = Raw(e.variants_json);
  j["video_category"] = e.video_category;
  j["grade"] = e.grade;
  j["ai_exp_code"] = e.ai_exp_code;
  j["resource_code"] = e.resource_code;
  j["base_name"] = e.base_name;
  j["unit"] = e.unit;
  j["difficulty"] = e.difficulty;
  j["class_type"] = e.class_type;
  j["safety_level"] = e.safety_level;
  j["resource_source"] = e.resource_source;
  j["semester_id"] = OrNull(e.semester_id);
  j["duration_minutes"] = e.duration_minutes;
  j["has_video"] = e.has_video;
  return j;
}

}  // namespace orvella::experimentkit
