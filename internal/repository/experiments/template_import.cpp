/*
 * Keeps a local experiment in step with a template: an import looks the copy up by template ID,
 * then inserts a draft, overwrites an older draft, or returns the copy as it stands. The write and
 * the design snapshot that follows are separate steps, so the experiment stays even when the
 * snapshot fails. Asset updates go by experiment ID and look at neither status nor version.
 */
#include "internal/repository/experiments/template_import.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Both an empty string and the JSON text "null" become the given empty document, so the jsonb cast
// gets a valid value.
std::string OrEmptyDoc(const std::string& s, const char* empty) {
  return s.empty() || s == "null" ? empty : s;
}

void SaveTemplateSnapshot(Store& store, int64_t id) {
  try {
    SaveDesignSnapshot(store, id, kSnapshotTemplate);
  } catch (const std::exception& e) {
    SkipStep("save template snapshot", e, {{"experiment_id", id}});
    // The import stands without its snapshot.
  }
}

}  // namespace

Experiment GetExperimentByUpperTemplateID(Store& store, int64_t template_id) {
  pg::Result rows = store.pool.Query(
      "SELECT id FROM experiments WHERE upper_template_id = $1 ORDER BY id LIMIT 1", template_id);
  if (rows.empty()) throw NotFound();
  return GetExperiment(store, rows[0][0].as<int64_t>());
}

Experiment ImportTemplateExperiment(Store& store, int64_t actor_id, const TemplateItem& item) {
  const std::string steps = OrEmptyDoc(item.steps_json, "[]");
  const std::string media = OrEmptyDoc(item.media_json, "{}");
  std::optional<Experiment> local;
  try {
    local = GetExperimentByUpperTemplateID(store, item.template_id);
  } catch (const NotFound&) {
    // not imported before: a new experiment below
  }
  if (local) {
    // A copy with no version counts as 0. A draft at 3 is returned for item 3 and overwritten for
    // item 4.
    if (local->status != kExperimentDraft || local->template_version.value_or(0) >= item.version) {
      return *local;
    }
    // The status is tested again in the statement, as the copy may have left draft since it was
    // read.
    store.pool.Exec(
        "UPDATE experiments SET name = $2, subject = $3, grade_level = $4, summary = $5,"
        " purpose = $6, principle = $7, steps_json = $8::jsonb, media_json = $9::jsonb,"
        " template_version = $10, updated_at = now() WHERE id = $1 AND status = 'draft'",
        local->id, item.name, item.subject, item.grade_level, item.summary, item.purpose,
        item.principle, steps, media, item.version);
    SaveTemplateSnapshot(store, local->id);
    return GetExperiment(store, local->id);
  }
  // The conflict clause yields no row when the template ID is already taken, which is how a
  // concurrent import shows.
  pg::Result made = store.pool.Query(
      "INSERT INTO experiments (name, subject, grade_level, summary, purpose, principle,"
      " steps_json, media_json, status, created_by, upper_template_id, template_version)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7::jsonb, $8::jsonb, 'draft', $9, $10, $11)"
      " ON CONFLICT (upper_template_id) WHERE upper_template_id IS NOT NULL DO NOTHING"
      " RETURNING id",
      item.name, item.subject, item.grade_level, item.summary, item.purpose, item.principle, steps,
      media, pg::NullIfZero(actor_id), item.template_id, item.version);
  // Another import made the copy meanwhile: this one goes on with that copy.
  if (made.empty()) return ImportTemplateExperiment(store, actor_id, item);
  const int64_t id = made[0][0].as<int64_t>();
  SaveTemplateSnapshot(store, id);
  return GetExperiment(store, id);
}

void UpdateExperimentSyncAssets(Store& store, int64_t id, const std::string& steps_json,
                                const std::string& media_json) {
  // An affected count of 0 means no experiment has this ID.
  if (store.pool.Exec("UPDATE experiments SET steps_json = $2::jsonb, media_json = $3::jsonb,"
                      " updated_at = now() WHERE id = $1",
                      id, OrEmptyDoc(steps_json, "[]"), OrEmptyDoc(media_json, "{}")) == 0) {
    throw NotFound();
  }
}

}  // namespace orvella::repository
