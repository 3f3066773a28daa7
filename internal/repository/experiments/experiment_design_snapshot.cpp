/*
 * Keeps a copy of an experiment's design inside its own row, and uses it to restore a draft.
 * Saving reads the record and its equipment links, fills empty documents with defaults and encodes
 * the result as one JSON object; restoring decodes that object and writes the columns and links
 * back. Enabling an experiment saves a snapshot in the same transaction as the status change.
 * Cloning runs as a series of separate steps, of which the equipment and snapshot copies may fail
 * without stopping it.
 */
#include "internal/repository/experiments/experiment_design_snapshot.h"

#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/internal.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A jsonb column holding JSON null reads as the text "null", so it counts as empty just like a
// missing text.
bool Empty(const std::string& s) { return s.empty() || s == "null"; }

// A stored document as a JSON value (it came from a jsonb column, so it parses).
ojson Raw(const std::string& s) {
  // The false turns parse exceptions off; text that does not parse, the empty string included,
  // becomes JSON null.
  ojson j = ojson::parse(s, nullptr, false);
  return j.is_discarded() ? ojson(nullptr) : j;
}

// Whether a stored document equals the given JSON value.
bool SameJSON(const std::string& stored, const char* value) {
  // Compares values, not text: {"items": []} with a space, as jsonb prints it, equals
  // {"items":[]}. Text that does not parse equals nothing.
  json a = json::parse(stored, nullptr, false);
  return !a.is_discarded() && a == json::parse(value);
}

// Makes the snapshot from a record and links already read, without touching the database, so the
// caller decides in which transaction they are read.
ExperimentDesignSnapshot Build(const Experiment& e, const std::string& source,
                               std::vector<EquipmentLink> links) {
  ExperimentDesignSnapshot s;
  s.source = source;
  s.saved_at = std::chrono::system_clock::now();
  s.template_version = e.template_version;
  s.name = e.name;
  s.subject = e.subject;
  s.grade_level = e.grade_level;
  s.grade = e.grade;
  s.semester_id = e.semester_id;
  s.summary = e.summary;
  s.purpose = e.purpose;
  s.principle = e.principle;
  s.video_category = e.video_category;
  s.eyepiece_enabled = e.eyepiece_enabled;
  // Empty documents are replaced here so that a later restore has a full value for each JSON
  // column.
  s.camera_requirements_json =
      Empty(e.camera_requirements_json) ? kDefaultCameraRequirements : e.camera_requirements_json;
  s.steps_json = Empty(e.steps_json) ? "[]" : e.steps_json;
  s.media_json = Empty(e.media_json) ? "{}" : e.media_json;
  s.flow_json = Empty(e.flow_json) ? kEmptyFlow : e.flow_json;
  s.rubric_json = Empty(e.rubric_json) ? "[]" : e.rubric_json;
  for (const EquipmentLink& l : links)
    s.equipment.push_back({l.equipment_id, l.quantity, l.sort_order});
  return s;
}

// Builds and stores the snapshot of the experiment inside the transaction.
void SaveSnapshotTx(pg::Tx& tx, int64_t id, const std::string& source) {
  // Both reads use the transaction, so the snapshot includes changes made earlier in it. A missing
  // experiment throws NotFound here, before the update.
  const Experiment e = GetExperiment(tx, id);
  const ExperimentDesignSnapshot s = Build(e, source, ListExperimentEquipment(tx, id));
  pg::Exec(tx,
           "UPDATE experiments SET design_snapshot_json = $2::jsonb, updated_at = now()"
           " WHERE id = $1",
           id, EncodeDesignSnapshot(s));
}

// A member of the snapshot object that is present and not null.
const json* Member(const json& j, const char* key) {
  // The pointer refers into j and is valid only while j lives and is unchanged.
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

// A std::runtime_error, so callers can tell a damaged snapshot from an absent one, which is
// NoDesignSnapshot.
[[noreturn]] void Undecodable(const std::string& what) {
  throw std::runtime_error("decode design snapshot: " + what);
}

// Absent or null gives an empty text; another type, such as a number, is an error and is not
// converted.
std::string TextOf(const json& j, const char* key) {
  const json* v = Member(j, key);
  if (v == nullptr) return "";
  if (!v->is_string()) Undecodable(std::string(key) + " is not a string");
  return v->get<std::string>();
}

// Absent stays distinct from 0. A fraction is refused, and so is 2.0, which parses as a
// floating-point number.
std::optional<int64_t> IntOf(const json& j, const char* key) {
  const json* v = Member(j, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_integer()) Undecodable(std::string(key) + " is not an integer");
  return v->get<int64_t>();
}

// Returns the member as compact JSON text, or an empty text when absent, which the restore
// replaces with the default.
std::string RawOf(const json& j, const char* key) {
  const json* v = Member(j, key);
  return v == nullptr ? "" : v->dump();
}

}  // namespace

// Writes the members in the order they are set here. An unset template version or semester is left
// out, and ParseDesignSnapshot reads the gap back as unset.
std::string EncodeDesignSnapshot(const ExperimentDesignSnapshot& s) {
  ojson j = ojson::object();
  j["source"] = s.source;
  j["saved_at"] = text::FormatRFC3339Nano(s.saved_at);
  if (s.template_version) j["template_version"] = *s.template_version;
  j["name"] = s.name;
  j["subject"] = s.subject;
  j["grade_level"] = s.grade_level;
  j["grade"] = s.grade;
  if (s.semester_id) j["semester_id"] = *s.semester_id;
  j["summary"] = s.summary;
  j["purpose"] = s.purpose;
  j["principle"] = s.principle;
  j["video_category"] = s.video_category;
  j["eyepiece_enabled"] = s.eyepiece_enabled;
  if (!Empty(s.camera_requirements_json))
    j["camera_requirements_json"] = Raw(s.camera_requirements_json);
  // The documents are nested as JSON values, not as quoted strings, so RawOf can dump them again
  // on reading.
  j["steps_json"] = Raw(s.steps_json);
  j["media_json"] = Raw(s.media_json);
  j["flow_json"] = Raw(s.flow_json);
  j["rubric_json"] = Raw(s.rubric_json);
  if (!s.equipment.empty()) {
    ojson list = ojson::array();
    for (const EquipmentSelection& e : s.equipment) {
      // Three pairs that each start with a string make an object, so this appends one item with
      // three members.
      list.push_back({{"equipment_id", e.equipment_id},
                      {"quantity", e.quantity},
                      {"sort_order", e.sort_order}});
    }
    j["equipment"] = std::move(list);
  }
  // Compact output with non-ASCII text kept as it is. Invalid UTF-8 is replaced; the default
  // handler would throw and the save would fail.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Decodes strictly by type but leniently about absence: missing members get empty or default
// values, while a member of the wrong type throws. The four design documents and the camera
// requirements are taken over without a check of their shape.
ExperimentDesignSnapshot ParseDesignSnapshot(const std::string& text) {
  if (Empty(text)) throw NoDesignSnapshot();
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) Undecodable("invalid JSON");
  // Catches a JSON null that the text comparison above misses, such as one with spaces around it.
  if (j.is_null()) throw NoDesignSnapshot();
  if (!j.is_object()) Undecodable("not an object");
  ExperimentDesignSnapshot s;
  s.source = TextOf(j, "source");
  const std::string saved = TextOf(j, "saved_at");
  if (!saved.empty()) {
    std::optional<text::TimePoint> t = text::TryParseRFC3339(saved);
    if (!t) Undecodable("saved_at is not a time");
    s.saved_at = *t;
  }
  if (std::optional<int64_t> v = IntOf(j, "template_version"))
    s.template_version = static_cast<int>(*v);
  s.name = TextOf(j, "name");
  s.subject = TextOf(j, "subject");
  s.grade_level = TextOf(j, "grade_level");
  s.grade = TextOf(j, "grade");
  s.semester_id = IntOf(j, "semester_id");
  s.summary = TextOf(j, "summary");
  s.purpose = TextOf(j, "purpose");
  s.principle = TextOf(j, "principle");
  s.video_category = TextOf(j, "video_category");
  if (const json* v = Member(j, "eyepiece_enabled")) {
    if (!v->is_boolean()) Undecodable("eyepiece_enabled is not a boolean");
    s.eyepiece_enabled = v->get<bool>();
  }
  s.camera_requirements_json = RawOf(j, "camera_requirements_json");
  s.steps_json = RawOf(j, "steps_json");
  s.media_json = RawOf(j, "media_json");
  s.flow_json = RawOf(j, "flow_json");
  s.rubric_json = RawOf(j, "rubric_json");
  if (const json* list = Member(j, "equipment")) {
    if (!list->is_array()) Undecodable("equipment is not a list");
    for (const json& item : *list) {
      // A null item still takes its place in the list, as an entry with default values.
      if (item.is_null()) {
        s.equipment.push_back({});
        continue;
      }
      if (!item.is_object()) Undecodable("equipment item is not an object");
      s.equipment.push_back({IntOf(item, "equipment_id").value_or(0),
                             static_cast<int>(IntOf(item, "quantity").value_or(0)),
                             static_cast<int>(IntOf(item, "sort_order").value_or(0))});
    }
  }
  return s;
}

// For display, where a damaged snapshot should look like none: every std::exception from the
// parser yields the default info instead of an error.
DesignSnapshotInfo DesignSnapshotMeta(const std::string& text) {
  try {
    ExperimentDesignSnapshot s = ParseDesignSnapshot(text);
    return {true, s.source, s.saved_at};
  } catch (const std::exception&) {
    return {};
  }
}

// Builds a snapshot without storing it. A failed equipment read is logged as skipped here, whereas
// in SaveSnapshotTx it ends the save.
ExperimentDesignSnapshot BuildDesignSnapshot(Store& store, const Experiment& e,
                                             const std::string& source) {
  std::vector<EquipmentLink> links;
  try {
    links = ListExperimentEquipment(store, e.id);
  } catch (const std::exception& err) {
    SkipStep("read experiment equipment", err, {{"experiment_id", e.id}});
    // Without its links the snapshot still keeps the design.
  }
  return Build(e, source, std::move(links));
}

void SaveDesignSnapshot(Store& store, int64_t id, const std::string& source) {
  store.pool.WithTx([&](pg::Work& tx) { SaveSnapshotTx(tx, id, source); });
}

// Gives the target the source's snapshot. When the source has none, the target gets an "initial"
// one built from its own record.
void CopyDesignSnapshot(Store& store, int64_t source_id, int64_t target_id) {
  pg::Result r = store.pool.Query(
      "SELECT design_snapshot_json::text FROM experiments WHERE id = $1", source_id);
  if (r.empty()) throw NotFound();
  const std::string stored = r[0][0].is_null() ? "" : r[0][0].as<std::string>();
  if (Empty(stored)) {
    SaveDesignSnapshot(store, target_id, kSnapshotInitial);
    return;
  }
  // The text is copied unchanged, so the name, source and saved_at inside it remain those of the
  // source experiment. No updated row means the target does not exist.
  if (store.pool.Exec("UPDATE experiments SET design_snapshot_json = $2::jsonb, updated_at = now()"
                      " WHERE id = $1",
                      target_id, stored) == 0) {
    throw NotFound();
  }
}

// Picks the statement first, so an unknown status throws before a transaction is opened. Only
// enabling sets enabled_at; disabling or returning to draft leaves the last time in place.
Experiment SetExperimentStatus(Store& store, int64_t id, const std::string& status) {
  std::string sql;
  if (status == kExperimentEnabled) {
    sql =
        "UPDATE experiments SET status = 'enabled', enabled_at = now(), locked_reason = 'enabled',"
        " updated_at = now() WHERE id = $1";
  } else if (status == kExperimentDisabled) {
    sql =
        "UPDATE experiments SET status = 'disabled', locked_reason = 'disabled',"
        " updated_at = now() WHERE id = $1";
  } else if (status == kExperimentDraft) {
    sql =
        "UPDATE experiments SET status = 'draft', locked_reason = '', updated_at = now()"
        " WHERE id = $1";
  } else {
    throw InvalidExperimentStatus("invalid experiment status " + text::Quote(status));
  }
  store.pool.WithTx([&](pg::Work& tx) {
    // The enable's snapshot and the status change stand or fall together.
    if (status == kExperimentEnabled) SaveSnapshotTx(tx, id, kSnapshotEnabled);
    // Throwing inside the callback keeps the transaction from committing.
    if (pg::Exec(tx, sql, id).affected_rows() == 0) throw NotFound();
  });
  return GetExperiment(store, id);
}

// Puts the stored design back over a draft, columns and equipment links in one transaction. The
// status, the template version and the snapshot itself are not touched, so the same design can be
// restored again.
Experiment RestoreExperimentDesign(Store& store, int64_t id) {
  store.pool.WithTx([&](pg::Work& tx) {
    const Experiment e = experiments_internal::LockDraft(tx, id);
    // Throws for an absent or damaged snapshot before anything is written.
    const ExperimentDesignSnapshot s = ParseDesignSnapshot(e.design_snapshot_json);
    // The snapshot's values pass the rules again on the way in: an unknown category becomes
    // "demo", and the eyepiece stays on only for the subject "biology", so a snapshot with
    // "physics" and true stores false. Empty documents get the same defaults as in Build.
    pg::Exec(tx,
             "UPDATE experiments SET name = $2, subject = $3, grade_level = $4, grade = $5,"
             " semester_id = $6, summary = $7, purpose = $8, principle = $9, video_category = $10,"
             " eyepiece_enabled = $11, camera_requirements_json = $12::jsonb,"
             " steps_json = $13::jsonb, media_json = $14::jsonb, flow_json = $15::jsonb,"
             " rubric_json = $16::jsonb, updated_at = now() WHERE id = $1 AND status = 'draft'",
             id, s.name, s.subject, s.grade_level, s.grade, s.semester_id, s.summary, s.purpose,
             s.principle, NormalizeVideoCategory(s.video_category),
             s.eyepiece_enabled && s.subject == "biology",
             Empty(s.camera_requirements_json) ? std::string(kDefaultCameraRequirements)
                                               : s.camera_requirements_json,
             Empty(s.steps_json) ? std::string("[]") : s.steps_json,
             Empty(s.media_json) ? std::string("{}") : s.media_json,
             Empty(s.flow_json) ? std::string(kEmptyFlow) : s.flow_json,
             Empty(s.rubric_json) ? std::string("[]") : s.rubric_json);
    // An empty list is passed on too, so the links follow the snapshot even when it holds none.
    WriteExperimentEquipment(tx, id, s.equipment);
  });
  return GetExperiment(store, id);
}

// Creates a new draft from the source, whatever the source's status, and then adds what
// CreateExperiment does not take: links, snapshot, flow and rubric. The copy exists from the
// create on, so an error in a later step does not remove it.
Experiment CloneExperiment(Store& store, int64_t source_id, std::optional<int64_t> actor) {
  const Experiment src = GetExperiment(store, source_id);
  ExperimentInput in;
  in.name = src.name + kCloneSuffix;
  in.subject = src.subject;
  in.grade_level = src.grade_level;
  in.grade = src.grade;
  in.semester_id = src.semester_id;
  in.summary = src.summary;
  in.purpose = src.purpose;
  in.principle = src.principle;
  in.video_category = src.video_category;
  in.eyepiece_enabled = src.eyepiece_enabled;
  in.steps_json = src.steps_json;
  in.media_json = src.media_json;
  Experiment copy = CreateExperiment(store, in, actor);
  try {
    std::vector<EquipmentSelection> items;
    for (const EquipmentLink& l : ListExperimentEquipment(store, source_id)) {
      items.push_back({l.equipment_id, l.quantity, l.sort_order});
    }
    // Comes before the snapshot step, because a source without a snapshot makes that step build
    // one from the copy, links included.
    if (!items.empty()) ReplaceExperimentEquipment(store, copy.id, items);
  } catch (const std::exception& e) {
    SkipStep("copy experiment equipment", e, {{"experiment_id", copy.id}});
    // The copy stands without the links.
  }
  try {
    CopyDesignSnapshot(store, source_id, copy.id);
  } catch (const std::exception& e) {
    SkipStep("copy design snapshot", e, {{"experiment_id", copy.id}});
    // The copy keeps the snapshot of its creation.
  }
  // Written only when the source has a flow of its own. Unlike the two steps above, a failure here
  // or in the rubric update reaches the caller.
  if (!SameJSON(src.flow_json, kEmptyFlow))
    copy = UpdateExperimentFlow(store, copy.id, src.flow_json);
  if (!SameJSON(src.rubric_json, "[]"))
    return UpdateExperimentRubric(store, copy.id, src.rubric_json);
  // Read again because the link and snapshot steps changed the row's data after copy was filled.
  return GetExperiment(store, copy.id);
}

}  // namespace orvella::repository
