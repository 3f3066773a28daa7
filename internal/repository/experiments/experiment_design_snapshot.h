// The lifecycle of an experiment (draft → enabled/disabled and back), its one saved design
// snapshot and cloning. Snapshots are taken when an experiment is created ("initial"), every
// time it is enabled ("enabled") and when a template is imported ("template"); a draft can be
// restored from its snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"

namespace orvella::repository {

inline constexpr char kSnapshotInitial[] = "initial";
inline constexpr char kSnapshotEnabled[] = "enabled";
inline constexpr char kSnapshotTemplate[] = "template";

// The name suffix of a clone ("（副本）").
inline constexpr char kCloneSuffix[] = "\xEF\xBC\x88\xE5\x89\xAF\xE6\x9C\xAC\xEF\xBC\x89";

class NoDesignSnapshot : public Refusal {
 public:
  NoDesignSnapshot() : Refusal(kConflict, "no design snapshot available") {}
};

// SetExperimentStatus with a status other than the three; what() is
// `invalid experiment status "<value>"`.
class InvalidExperimentStatus : public Refusal {
 public:
  explicit InvalidExperimentStatus(const std::string& text) : Refusal(kInvalid, text) {}
};

struct ExperimentDesignSnapshot {
  using TimePoint = std::chrono::system_clock::time_point;
  std::string source;
  TimePoint saved_at;
  std::optional<int> template_version;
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
  std::string camera_requirements_json;  // raw JSON; omitted when empty
  std::string steps_json;
  std::string media_json;
  std::string flow_json;
  std::string rubric_json;
  std::vector<EquipmentSelection> equipment;  // omitted when empty
};

struct DesignSnapshotInfo {
  bool present = false;
  std::string source;
  std::optional<std::chrono::system_clock::time_point> saved_at;
};

// "enabled" saves the "enabled" snapshot and sets the enable time and locked reason; "disabled"
// and "draft" set the status and locked reason only. Both in one transaction. Throws
// InvalidExperimentStatus (nothing written) or NotFound.
Experiment SetExperimentStatus(Store& store, int64_t id, const std::string& status);

// The snapshot of the record (its equipment links read from the store; a failed read gives
// none). Empty documents take their empty forms and the default camera requirements.
ExperimentDesignSnapshot BuildDesignSnapshot(Store& store, const Experiment& e,
                                             const std::string& source);
// Builds and stores the experiment's snapshot. Throws NotFound.
void SaveDesignSnapshot(Store& store, int64_t id, const std::string& source);
// Writes the source's stored snapshot verbatim onto the target, or a fresh "initial" snapshot of
// the target when the source has none.
void CopyDesignSnapshot(Store& store, int64_t source_id, int64_t target_id);

// The snapshot's JSON form, keys in the record's order.
std::string EncodeDesignSnapshot(const ExperimentDesignSnapshot& s);
// Throws NoDesignSnapshot for empty text or null, std::runtime_error for text that does not
// decode.
ExperimentDesignSnapshot ParseDesignSnapshot(const std::string& json);
// Whether a readable snapshot is stored, with its source and time.
DesignSnapshotInfo DesignSnapshotMeta(const std::string& json);

// Restores a draft's design columns and equipment links from its snapshot, in one transaction.
// Throws NotFound, ExperimentLocked, NoDesignSnapshot or the decoder's error; nothing is written
// on any failure.
Experiment RestoreExperimentDesign(Store& store, int64_t id);

// A new draft copy: name with the clone suffix, texts, steps and media verbatim, equipment,
// snapshot, flow and rubric; the acting user as creator. Throws NotFound.
Experiment CloneExperiment(Store& store, int64_t source_id, std::optional<int64_t> actor);

}  // namespace orvella::repository
