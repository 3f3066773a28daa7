// The JSON export of an experiment (texts and documents, no files) and its import as a new draft.
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "internal/experimenthandler/experimenthandler.h"
#include "internal/experimentmedia/bundle.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/web/request.h"

namespace orvella::experimenthandler {
namespace {

namespace media = experimentmedia;
// Written into each export as "format_version". ImportJSON compares against the literals 0 and 1,
// so raising this number alone would make new exports fail their own import.
constexpr int kJSONFormatVersion = 1;

// tm_gmtoff is the local zone's distance from UTC in seconds, positive to the east: a server at
// UTC+2 passes 7200 to FormatRFC3339.
std::string LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return text::FormatRFC3339(now, static_cast<int>(tm.tm_gmtoff));
}

// Parses without throwing: text that is not JSON, an empty column included, becomes null, so one
// unreadable column does not stop the whole export.
web::ojson Doc(const std::string& s) {
  web::ojson j = web::ojson::parse(s, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

// False for both forms of "nothing here": an absent text and the null that Doc writes for an
// unreadable column. The comparison is exact.
bool Given(const std::string& raw) { return !raw.empty() && raw != "null"; }

}  // namespace

void Handler::ExportJSON(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const repository::Experiment e = repository::GetExperiment(*store, id);

  // References the experiment may not hold are left out of the document.
  media::Media m = media::ParseMedia(e.media_json);
  std::vector<media::Step> steps = media::ParseSteps(e.steps_json);
  // KeepReferences edits m and steps in place, so copies are taken first; comparing with them
  // below shows whether any reference was dropped.
  const media::Media m0 = m;
  const std::vector<media::Step> steps0 = steps;
  media::KeepReferences(m, steps, [&](const media::Asset& a) {
    return media::ReferenceAllowed(e.id, a);
  });

  web::ojson x = web::ojson::object();
  x["name"] = e.name;
  x["subject"] = e.subject;
  x["grade_level"] = e.grade_level;
  // Grade, status, video category and camera requirements are omitted when empty, while the other
  // fields are written even when they are blank.
  if (!e.grade.empty()) x["grade"] = e.grade;
  if (!e.status.empty()) x["status"] = e.status;
  x["summary"] = e.summary;
  x["purpose"] = e.purpose;
  x["principle"] = e.principle;
  if (!e.video_category.empty()) x["video_category"] = e.video_category;
  x["eyepiece_enabled"] = e.eyepiece_enabled;
  if (!e.camera_requirements_json.empty()) {
    x["camera_requirements_json"] = Doc(e.camera_requirements_json);
  }
  // With no reference dropped the stored text itself goes out; re-encoding from the model happens
  // just when the filter changed something. Media follows the same rule.
  x["steps_json"] = Doc(steps == steps0 ? e.steps_json : media::EncodeSteps(steps));
  x["media_json"] = Doc(m == m0 ? e.media_json : media::EncodeMedia(m));
  x["flow_json"] = Doc(e.flow_json);
  x["rubric_json"] = Doc(e.rubric_json);

  c.SetHeader("Content-Disposition",
              "attachment; filename=experiment_" + std::to_string(id) + ".json");
  c.JSON(200, web::ojson{{"format_version", kJSONFormatVersion},
                         {"exported_at", LocalTimeNow()},
                         {"experiment", std::move(x)}});
}

// The experiment is created first, since the rubric, camera requirements, flow and status are
// separate updates that need its ID. Each update returns the experiment anew into e, so the reply
// shows the state after the last one that succeeded.
void Handler::ImportJSON(web::Context& c) const {
  const int64_t creator = middleware::Caller(c).user_id;
  media::ExperimentDocument d;
  try {
    d = media::ParseExperimentDocument(c.req().body, false);
  } catch (const media::BundleError&) {
    throw web::HttpError(400, "invalid json");
  }
  // Version 0 passes as well as 1; a document with 2 is answered with 400 before anything is
  // stored.
  if (d.format_version != 0 && d.format_version != 1) {
    throw web::HttpError(400, "unsupported format_version");
  }
  // Trimming comes before the check, so a name of blanks counts as missing.
  const std::string name = text::TrimSpace(d.name);
  if (name.empty()) throw web::HttpError(400, "experiment.name required");

  // A document names objects of the experiment it was exported from; the new experiment may
  // hold only objects of its own folder, so the references stay behind (the ZIP bundle carries
  // the files themselves).
  media::Media m = media::ParseMedia(d.media_json);
  std::vector<media::Step> steps = media::ParseSteps(d.steps_json);
  const media::Media m0 = m;
  const std::vector<media::Step> steps0 = steps;
  // The predicate refuses every asset, so m and steps stay equal to their copies only when the
  // document had no reference to drop.
  media::KeepReferences(m, steps, [](const media::Asset&) { return false; });

  repository::ExperimentInput in;
  in.name = name;
  in.subject = d.subject;
  in.grade_level = d.grade_level;
  in.grade = d.grade;
  in.summary = d.summary;
  in.purpose = d.purpose;
  in.principle = d.principle;
  in.video_category = repository::NormalizeVideoCategory(d.video_category);
  // The flag survives only for the subject "biology": a physics document with eyepiece_enabled
  // true is imported with false.
  in.eyepiece_enabled = d.eyepiece_enabled && d.subject == "biology";
  // Equality alone is not enough: a document without steps parses to the same value on both sides,
  // and its empty or "null" text would then be stored. Given sends that case to the encoder.
  in.steps_json = steps == steps0 && Given(d.steps_json) ? d.steps_json : media::EncodeSteps(steps);
  in.media_json = m == m0 && Given(d.media_json) ? d.media_json : media::EncodeMedia(m);
  // The fail text is changed before each stage, so an exception that leaves this method is
  // reported with the stage it came from.
  c.SetFailText("import failed");
  repository::Experiment e = repository::CreateExperiment(*store, in, creator);

  if (Given(d.rubric_json)) {
    c.SetFailText("import rubric failed");
    e = repository::UpdateExperimentRubric(*store, e.id, d.rubric_json);
  }
  // Validation and update share one try block, and e is assigned after both succeed; on failure it
  // still holds the experiment from the previous step.
  if (Given(d.camera_requirements_json)) {
    try {
      e = repository::UpdateExperimentCameraRequirements(
          *store, e.id, seatcamera::ValidateRequirementsJSON(d.camera_requirements_json));
    } catch (const std::exception&) {
      // Requirements that fail the check are left out; the import stands.
    }
  }
  if (Given(d.flow_json)) {
    c.SetFailText("import flow failed");
    e = repository::UpdateExperimentFlow(*store, e.id, d.flow_json);
  }
  // Status is applied last, so the content updates above run while the experiment is still a
  // draft. Any other value, such as an empty one, changes nothing.
  if (const std::string status = text::TrimSpace(d.status);
      status == repository::kExperimentEnabled || status == repository::kExperimentDisabled) {
    try {
      e = repository::SetExperimentStatus(*store, e.id, status);
    } catch (const std::exception&) {
      // The experiment stays a draft.
    }
  }
  c.JSON(201, ToJSON(e));
}

}  // namespace orvella::experimenthandler
