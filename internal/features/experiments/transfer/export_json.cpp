// The JSON export of an experiment (texts and documents, no files) and its import as a new draft.
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/features/experiments/transfer/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/runtime/importgate/importgate.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::transfer {
namespace {

namespace media = experimentmedia;
// Written by ExportJSON. ImportJSON compares against its own literals 0 and 1, so raising this
// number without changing that check would make new exports unimportable.
constexpr int kJSONFormatVersion = 1;

// Formats the current time with the server's own zone offset. tm_gmtoff is in seconds east of UTC,
// so UTC+8 gives 28800. localtime_r fills a local tm and avoids the shared buffer of localtime.
std::string LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return text::FormatRFC3339(now, static_cast<int>(tm.tm_gmtoff));
}

// Parses without throwing: empty or unreadable text becomes null, so one bad stored document does
// not fail the whole export.
web::ojson Doc(const std::string& s) {
  web::ojson j = web::ojson::parse(s, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

// Treats "null" like empty text, matching the null that Doc writes for an empty document. An
// exported experiment without a flow therefore skips the flow update on import. "{}" counts as
// given.
bool Given(const std::string& raw) { return !raw.empty() && raw != "null"; }

// Only NotFound means "no". Other store errors pass through, so a failed read is not mistaken for
// a missing source, which would drop the media.
bool Exists(repository::Store& store, int64_t id) {
  try {
    repository::GetExperiment(store, id);
    return true;
  } catch (const repository::NotFound&) {
    return false;
  }
}

// The experiment whose folder the document's first reference lies in ("experiments/<id>/…" of
// the bucket "videos"), or 0.
int64_t SourceFolder(const media::Media& m, const std::vector<media::Step>& steps) {
  int64_t found = 0;
  // KeepReferences works on its arguments in place, so the search runs on copies. The callback
  // returns true throughout and serves only to visit the references.
  media::Media probe = m;
  std::vector<media::Step> s = steps;
  media::KeepReferences(probe, s, [&](const media::Asset& a) {
    constexpr std::string_view kPrefix = "experiments/";
    if (found != 0 || a.bucket != media::kBucket || !a.object_key.starts_with(kPrefix)) return true;
    const std::string rest = a.object_key.substr(kPrefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return true;
    // For "experiments/42/a.mp4" the rest is "42/a.mp4", the slash is at 2 and the id is 42. A key
    // without a second slash, or with an id that is not a positive number, is passed over and the
    // search goes on.
    if (std::optional<int64_t> id = text::ParseInt64(rest.substr(0, slash)); id && *id > 0) {
      if (media::ReferenceAllowed(*id, a)) found = *id;
    }
    return true;
  });
  return found;
}

}  // namespace

void Handler::ExportJSON(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const repository::Experiment e = repository::GetExperiment(store, id);

  // References the experiment may not hold are left out of the document.
  media::Media m = media::ParseMedia(e.media_json);
  std::vector<media::Step> steps = media::ParseSteps(e.steps_json);
  const media::Media m0 = m;
  const std::vector<media::Step> steps0 = steps;
  media::KeepReferences(m, steps,
                        [&](const media::Asset& a) { return media::ReferenceAllowed(e.id, a); });

  web::ojson x = web::ojson::object();
  x["name"] = e.name;
  x["subject"] = e.subject;
  x["grade_level"] = e.grade_level;
  web::PutNonEmpty(x, "grade", e.grade);
  web::PutNonEmpty(x, "status", e.status);
  x["summary"] = e.summary;
  x["purpose"] = e.purpose;
  x["principle"] = e.principle;
  web::PutNonEmpty(x, "video_category", e.video_category);
  x["eyepiece_enabled"] = e.eyepiece_enabled;
  // Left out when empty, unlike the four documents below, which are then written as null.
  if (!e.camera_requirements_json.empty()) {
    x["camera_requirements_json"] = Doc(e.camera_requirements_json);
  }
  // When no reference was dropped, the stored text is exported rather than a re-encoding, so
  // content the parsed form does not carry is kept. The media document follows the same rule.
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

void Handler::ImportJSON(web::Context& c) const {
  const int64_t creator = middleware::Caller(c).user_id;
  // Taken before the body is parsed and held by this local until the function returns, so it spans
  // the parsing, the media copy and the updates.
  const importgate::Slot slot = importgate::Enter();
  media::ExperimentDocument d;
  try {
    d = media::ParseExperimentDocument(c.req().body, false);
  } catch (const media::BundleError&) {
    throw web::HttpError(400, "invalid json");
  }
  if (d.format_version != 0 && d.format_version != 1) {
    throw web::HttpError(400, "unsupported format_version");
  }
  const std::string name = text::TrimSpace(d.name);
  if (name.empty()) throw web::HttpError(400, "experiment.name required");

  // A document names objects of the experiment it was exported from. The new experiment may
  // hold only objects of its own folder: when that experiment is on this server its objects are
  // copied into the new folder (as for a clone); every other reference stays behind (the ZIP
  // bundle is the form that carries files between servers).
  media::Media m = media::ParseMedia(d.media_json);
  std::vector<media::Step> steps = media::ParseSteps(d.steps_json);
  const media::Media m0 = m;
  const std::vector<media::Step> steps0 = steps;
  int64_t source = SourceFolder(m, steps);
  // A source unknown to this server becomes 0, which makes the filter below reject all references
  // and skips the media copy.
  if (source != 0 && !Exists(store, source)) source = 0;
  media::KeepReferences(m, steps, [&](const media::Asset& a) {
    return source != 0 && media::ReferenceAllowed(source, a);
  });

  repository::ExperimentInput in;
  in.name = name;
  in.subject = d.subject;
  in.grade_level = d.grade_level;
  in.grade = d.grade;
  in.summary = d.summary;
  in.purpose = d.purpose;
  in.principle = d.principle;
  in.video_category = repository::NormalizeVideoCategory(d.video_category);
  // The flag survives only for the exact subject "biology"; other subjects import with it off.
  in.eyepiece_enabled = d.eyepiece_enabled && d.subject == "biology";
  // The document's own text is stored if filtering changed nothing. If it was empty or "null", the
  // encoded form is stored instead, so the field gets a proper document.
  in.steps_json = steps == steps0 && Given(d.steps_json) ? d.steps_json : media::EncodeSteps(steps);
  in.media_json = m == m0 && Given(d.media_json) ? d.media_json : media::EncodeMedia(m);
  c.SetFailText("import failed");
  // The row must exist before the files are copied, as the copy needs the new id for its folder.
  // Until then its media still name objects of the source.
  repository::Experiment e = repository::CreateExperiment(store, in, creator);
  // Here media is the handler's member; before "::" the same word is the namespace alias, because
  // that lookup ignores variables.
  if (source != 0) e = media.CopyMediaForClone(source, e);

  // Rubric and flow errors end the request under their own failure text, while camera requirements
  // and status errors are only logged.
  if (Given(d.rubric_json)) {
    c.SetFailText("import rubric failed");
    e = repository::UpdateExperimentRubric(store, e.id, d.rubric_json);
  }
  if (Given(d.camera_requirements_json)) {
    std::optional<std::string> requirements;
    try {
      requirements = seatcamera::ValidateRequirementsJSON(d.camera_requirements_json);
    } catch (const seatcamera::RequirementsError& err) {
      // Requirements that fail the check are left out; the import stands.
      log::Warn("imported camera requirements left out",
                {{"experiment_id", e.id}, {"error", std::string(err.what())}});
    }
    if (requirements) {
      try {
        // Stores the text returned by the validator, not the document's own.
        e = repository::UpdateExperimentCameraRequirements(store, e.id, *requirements);
      } catch (const std::exception& err) {
        // The import stands without them, as with requirements that fail the check.
        log::Warn("import camera requirements failed",
                  {{"experiment_id", e.id}, {"error", std::string(err.what())}});
      }
    }
  }
  if (Given(d.flow_json)) {
    c.SetFailText("import flow failed");
    e = repository::UpdateExperimentFlow(store, e.id, d.flow_json);
  }
  // Applied last, because an enabled or disabled experiment is locked against edits. Any other
  // status in the document is ignored and the new experiment keeps the one it was created with.
  if (const std::string status = text::TrimSpace(d.status);
      status == repository::kExperimentEnabled || status == repository::kExperimentDisabled) {
    try {
      e = repository::SetExperimentStatus(store, e.id, status);
    } catch (const std::exception& err) {
      // The experiment stays a draft.
      log::Warn("import experiment status failed",
                {{"experiment_id", e.id}, {"error", std::string(err.what())}});
    }
  }
  c.JSON(201, ToJSON(e));
}

}  // namespace orvella::features::experiments::transfer
