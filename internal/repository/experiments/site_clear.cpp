/*
 * Builds the SQL statements of a content clear and returns them unrun; the two link-table deletes
 * find a subject's rows through lab_equipment, so they have to run before that table's own delete.
 */
#include "internal/repository/experiments/site_clear.h"

namespace orvella::repository {

// The IS NOT NULL condition keeps the update off rows that have no semester already.
TolerantStatement DetachExperimentSemesters() {
  return TolerantStatement{
      .sql = "UPDATE experiments SET semester_id = NULL WHERE semester_id IS NOT NULL",
      .label = "detach:experiments.semester_id",
      .tolerate_any_failure = true};
}

// The two texts are the whole-table form and the one-subject form, where $1 is matched on the
// equipment's subject rather than the experiment's.
TolerantStatement ClearExperimentEquipment(const std::string& subject) {
  return SubjectStatement("experiment_equipment", "DELETE FROM experiment_equipment",
                          "DELETE FROM experiment_equipment WHERE equipment_id IN (SELECT id FROM "
                          "lab_equipment WHERE subject = $1)",
                          subject, true);
}

TolerantStatement ClearPaperEquipment(const std::string& subject) {
  return SubjectStatement("question_bank_equipment", "DELETE FROM question_bank_equipment",
                          "DELETE FROM question_bank_equipment WHERE equipment_id IN (SELECT id "
                          "FROM lab_equipment WHERE subject = $1)",
                          subject, true);
}

TolerantStatement ClearLabEquipment(const std::string& subject) {
  return SubjectStatement("lab_equipment", "DELETE FROM lab_equipment",
                          "DELETE FROM lab_equipment WHERE subject = $1", subject);
}

TolerantStatement ClearExperiments(const std::string& subject) {
  return SubjectStatement("experiments", "DELETE FROM experiments",
                          "DELETE FROM experiments WHERE subject = $1", subject);
}

}  // namespace orvella::repository
