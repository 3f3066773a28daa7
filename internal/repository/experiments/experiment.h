// Experiments: the record, its list queries and its writers. Only drafts are edited; an enabled
// or disabled experiment refuses every design write with ExperimentLocked (the lifecycle, the
// design snapshot and cloning are in experiment_design_snapshot.h).
//
// JSON-valued columns travel as their raw text. Every full read and every list row gets the
// reading rules: empty documents become their empty forms, the video category its normal form,
// and the derived flags edit_locked and has_video.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

inline constexpr char kExperimentDraft[] = "draft";
inline constexpr char kExperimentEnabled[] = "enabled";
inline constexpr char kExperimentDisabled[] = "disabled";

// The camera requirements of an experiment that names none.
inline constexpr char kDefaultCameraRequirements[] =
    R"({"required":["top","side"],"optional":["front","microscope"]})";
inline constexpr char kEmptyFlow[] = R"({"items":[]})";

// A draft-only operation met an enabled or disabled experiment; nothing was written.
class ExperimentLocked : public Refusal {
 public:
  ExperimentLocked()
      : Refusal(kConflict, "experiment is enabled or disabled and cannot be edited") {}
};

// A client sent a media or step reference outside the experiment's own folder of the bucket
// "videos"; nothing was written.
class MediaReferenceRefused : public Refusal {
 public:
  MediaReferenceRefused() : Refusal(kInvalid, "invalid object key for experiment") {}
};

struct Experiment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string grade;
  std::optional<int64_t> semester_id;
  std::string status;
  std::string summary;
  std::string purpose;
  std::string principle;
  std::string video_category;
  bool eyepiece_enabled = false;
  std::string camera_requirements_json;  // empty in list rows (written as null)
  std::string steps_json;
  std::string media_json;
  std::string flow_json;
  std::string design_snapshot_json;  // never written to replies
  std::string rubric_json;
  std::optional<int64_t> upper_template_id;
  std::optional<int> template_version;
  std::string ai_exp_code;
  std::optional<int64_t> created_by;
  std::optional<TimePoint> enabled_at;
  std::string locked_reason;
  bool edit_locked = false;  // derived: the status is not "draft"
  TimePoint created_at;
  TimePoint updated_at;
  std::string resource_code;
  std::string base_name;
  std::string unit;
  std::string difficulty;
  std::string class_type;
  std::string safety_level;
  int duration_minutes = 0;
  std::string tags_json;
  std::string teacher_guide_json;
  std::string student_guide_json;
  std::string student_report_json;
  std::string materials_json;
  std::string variants_json;
  std::string resource_source;
  bool has_video = false;  // derived: the media has a demonstration video
  bool is_virtual = false;
  std::string virtual_package_json;
};

// The filter of the two lists; an empty value (0 for the semester) adds no condition.
struct ExperimentListFilter {
  std::string status;
  std::string subject;
  std::string grade_level;
  std::string q;
  std::string source;  // "upper" or "local"; any other value matches nothing
  std::string video_category;
  std::string grade;
  int64_t semester_id = 0;
  std::string has_video;   // "with" or "without"; any other value matches nothing
  std::string is_virtual;  // "1" or "0"; any other value matches nothing
};

struct ExperimentListPage {
  std::vector<Experiment> items;
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

inline constexpr int kExperimentMaxPageSize = 100;

struct ExperimentResourcePack {
  std::string resource_code;
  std::string base_name;
  std::string unit;
  std::string difficulty;
  std::string class_type;
  std::string safety_level;
  int duration_minutes = 0;
  std::string tags_json;
  std::string teacher_guide_json;
  std::string student_guide_json;
  std::string student_report_json;
  std::string materials_json;
  std::string variants_json;
  std::string resource_source;
  std::string grade;
  std::string summary;
  std::string purpose;
  std::string principle;
};

// The columns of a create.
struct ExperimentInput {
  std::string name;
  std::string subject;
  std::string grade_level;
  std::string grade;
  std::optional<int64_t> semester_id;
  std::string summary;
  std::string purpose;
  std::string principle;
  std::string video_category;
  bool eyepiece_enabled = false;
  std::string steps_json;
  std::string media_json;
};

// ---- Rules shared by the readers and writers

// "demo", "group", "inquiry", "optional" and "required" stay; anything else becomes "demo".
std::string NormalizeVideoCategory(const std::string& v);
// The reading rules applied to a record read from the table.
void ApplyExperimentMeta(Experiment& e);
// The stored steps with the new ones laid over them: a new step without an image takes the
// image of the stored step at the same position. "[]" when there are no new steps.
std::string MergeStepsPreservingImages(const std::string& stored, const std::string& incoming);

// ---- Reads

// Every matching experiment, highest id first.
std::vector<Experiment> ListExperiments(Store& store, const ExperimentListFilter& f);
// A page of them: page below 1 → 1, size below 1 → 20, above 100 → 100.
ExperimentListPage ListExperimentsPaged(Store& store, int page, int page_size,
                                        const ExperimentListFilter& f);
// Throws NotFound.
Experiment GetExperiment(Store& store, int64_t id);
Experiment GetExperiment(pg::Tx& tx, int64_t id);

// ---- Writes (each returns the experiment as read afterwards)

// Inserts a draft and saves its "initial" design snapshot (a failed save is ignored).
Experiment CreateExperiment(Store& store, const ExperimentInput& in,
                            std::optional<int64_t> creator);
// Draft only (ExperimentLocked). An empty grade or video category and empty media keep the
// stored ones, an absent semester keeps the stored one; steps are merged with the stored ones,
// and empty steps clear them.
Experiment UpdateExperiment(Store& store, int64_t id, const ExperimentInput& in);
// Any status; empty stores "{}". Throws NotFound.
Experiment UpdateExperimentMediaJSON(Store& store, int64_t id, const std::string& media_json);
// Draft only; stored as given (callers pass the canonical form).
Experiment UpdateExperimentCameraRequirements(Store& store, int64_t id, const std::string& json);
// Draft only; empty stores {"items":[]}.
Experiment UpdateExperimentFlow(Store& store, int64_t id, const std::string& flow_json);
// Draft only; an empty package stores "{}".
Experiment UpdateExperimentVirtualMeta(Store& store, int64_t id, bool is_virtual,
                                       const std::string& package_json);
// Draft only; empty stores "[]".
Experiment UpdateExperimentRubric(Store& store, int64_t id, const std::string& rubric_json);
// Any status; the code is trimmed. Throws NotFound.
Experiment UpdateExperimentAIExpCode(Store& store, int64_t id, const std::string& code);
// Any status; nullopt stores NULL. Throws NotFound.
void SetExperimentSemester(Store& store, int64_t id, std::optional<int64_t> semester_id);
// Any status. Throws NotFound.
Experiment UpdateExperimentResourcePack(Store& store, int64_t id, const ExperimentResourcePack& p);
// Draft only; the row alone (stored objects stay). Throws NotFound.
void DeleteExperiment(Store& store, int64_t id);

}  // namespace orvella::repository
