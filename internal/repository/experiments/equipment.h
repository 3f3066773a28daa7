// The equipment catalogue (lab_equipment) and the links of experiments and question banks to
// its rows. Links are replaced whole, one row per equipment; a catalogue row that any link names
// cannot be deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

struct LabEquipment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string name;
  std::string code;
  std::string subject;
  std::string category;
  std::string unit;
  std::string remark;
  std::string status;
  int sort_order = 0;
  std::string item_kind;
  bool has_model_2d = false;
  bool has_model_3d = false;
  std::string model_2d_ref;
  std::string model_3d_ref;
  std::string model_asset_json;
  std::string specs;
  TimePoint created_at;
  TimePoint updated_at;
};

struct LabEquipmentListPage {
  std::vector<LabEquipment> items;
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

inline constexpr int kEquipmentMaxPageSize = 100;

// A link read with its catalogue row.
struct EquipmentLink {
  int64_t equipment_id = 0;
  std::string name;
  std::string code;
  std::string subject;
  std::string category;
  std::string unit;
  int quantity = 0;
  int sort_order = 0;
};

// A link as callers give it.
struct EquipmentSelection {
  int64_t equipment_id = 0;
  int quantity = 0;
  int sort_order = 0;
  bool operator==(const EquipmentSelection&) const = default;
};

// Equipment carried by value (bundles, catalogues, terminal requests).
struct EquipmentSnapshot {
  std::string name;
  std::string code;
  std::string subject;
  std::string category;
  std::string unit;
  int quantity = 0;
  int sort_order = 0;
};

// The catalogue filters: subject (a row of no subject matches every subject), status, keyword
// (name, code, remark, specs and model references) and model ("with"/"1"/"any",
// "without"/"0"/"none", "2d", "3d"; any other value matches nothing). All trimmed.
struct EquipmentFilter {
  std::string subject;
  std::string status;
  std::string keyword;
  std::string model;
};

class EquipmentReferenced : public Refusal {
 public:
  EquipmentReferenced()
      : Refusal(kConflict, "equipment is referenced by question bank or experiment") {}
};
// A catalogue row without a name.
class EquipmentNameRequired : public Refusal {
 public:
  EquipmentNameRequired() : Refusal(kInvalid, "name required") {}
};

// "consumable", "reagent", "meter" and "scene" (trimmed, lower case); anything else "apparatus".
std::string NormalizeEquipmentKind(const std::string& v);

// ---- Catalogue

// Every matching row, by sort order, name and id.
std::vector<LabEquipment> ListLabEquipment(Store& store, const EquipmentFilter& f);
// A page: page below 1 → 1, size below 1 → 20, above 100 → 100.
LabEquipmentListPage ListLabEquipmentPaged(Store& store, int page, int page_size,
                                           const EquipmentFilter& f);
// Throws NotFound.
LabEquipment GetLabEquipment(Store& store, int64_t id);
// Throws EquipmentNameRequired. Texts are trimmed; empty status "enabled", empty unit "个", the
// kind normalised, empty model JSON "{}".
LabEquipment CreateLabEquipment(Store& store, const LabEquipment& in);
// Rewrites every column (status as passed). Throws EquipmentNameRequired, NotFound.
LabEquipment UpdateLabEquipment(Store& store, int64_t id, const LabEquipment& in);
// Throws EquipmentReferenced (nothing deleted), NotFound.
void DeleteLabEquipment(Store& store, int64_t id);
// Equipment arriving by value as links to catalogue rows (matched by lower-cased trimmed name
// and code, disabled rows included), creating the rows the catalogue lacks. Snapshots without a
// name are skipped but still count for the default sort order.
std::vector<EquipmentSelection> EnsureEquipmentFromSnapshots(
    Store& store, const std::vector<EquipmentSnapshot>& snapshots);

// ---- Links

// By the link's sort order, then name, then id.
std::vector<EquipmentLink> ListExperimentEquipment(Store& store, int64_t experiment_id);
std::vector<EquipmentLink> ListExperimentEquipment(pg::Tx& tx, int64_t experiment_id);
std::vector<EquipmentLink> ListQuestionBankEquipment(Store& store, int64_t bank_id);

// The cleaned list: entries without an equipment id and repeats dropped (the first wins),
// quantities raised to 1, a sort order of 0 replaced by the entry's position from 1.
std::vector<EquipmentSelection> NormalizeEquipmentSelections(
    const std::vector<EquipmentSelection>& in);

// Replaces the experiment's links in one transaction. Throws NotFound, and ExperimentLocked
// unless the experiment is a draft.
void ReplaceExperimentEquipment(Store& store, int64_t experiment_id,
                                const std::vector<EquipmentSelection>& items);
// The same in any status (imports).
void ReplaceExperimentEquipmentForImport(Store& store, int64_t experiment_id,
                                         const std::vector<EquipmentSelection>& items);
// Inside a caller's transaction that has already checked the experiment.
void WriteExperimentEquipment(pg::Tx& tx, int64_t experiment_id,
                              const std::vector<EquipmentSelection>& items);
// Replaces the bank's links under a row lock on the bank. Throws QuestionBankNotFound, and
// QuestionBankNotEditable unless its status is "draft" or "disabled".
void ReplaceQuestionBankEquipment(Store& store, int64_t bank_id,
                                  const std::vector<EquipmentSelection>& items);
// Keeps the bank's links and appends the experiment's equipment the bank lacks, after the
// bank's largest sort order. Errors of ReplaceQuestionBankEquipment.
void ImportQuestionBankEquipmentFromExperiment(Store& store, int64_t bank_id,
                                               int64_t experiment_id);

}  // namespace orvella::repository
