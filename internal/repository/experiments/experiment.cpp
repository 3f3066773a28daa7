/*
 * Reads and writes the experiments table. Reads share one column list, which ScanExperiment takes
 * apart by position before ApplyExperimentMeta fills empty documents and derives the flags.
 * Draft-only writes lock the row, test its status and write in one transaction, and then read the
 * row again for the caller. Media, AI code, semester and resource pack updates are single
 * statements that work in any status and report a missing row when no row was changed. Creation
 * also tries to save a first design snapshot, but does not depend on it.
 */
#include "internal/repository/experiments/experiment.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/experiments/internal.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The columns every read selects, over the alias "e"; `full` selects the seven a list leaves out
// (a list row reads them as NULL).
std::string ExperimentColumns(bool full) {
  // A column left out becomes a typed NULL, such as NULL::text, instead of disappearing, so every
  // later column keeps its position and one scanner serves both kinds of row.
  auto opt = [full](const std::string& sql, const std::string& type) {
    return full ? sql : "NULL::" + type;
  };
  // The order here is a contract with ScanExperiment, which reads positions 0 to 41. A column
  // added in the middle shifts every index after it; TimeColumns supplies two of them, 24 and 25.
  return "e.id, e.name, e.subject, e.grade_level, e.grade, e.semester_id, e.status, e.summary,"
         " e.purpose, e.principle, e.video_category, e.eyepiece_enabled, " +
         opt("COALESCE(e.camera_requirements_json::text, '" +
                 std::string(kDefaultCameraRequirements) + "')",
             "text") +
         ", e.steps_json::text, e.media_json::text, " + opt("e.flow_json::text", "text") + ", " +
         opt("e.design_snapshot_json::text", "text") + ", " + opt("e.rubric_json::text", "text") +
         ", e.upper_template_id, e.template_version, " +
         opt("COALESCE(e.ai_exp_code, '')", "text") + ", e.created_by, " +
         opt(pg::Micros("e.enabled_at"), "bigint") + ", " +
         opt("COALESCE(e.locked_reason, '')", "text") + ", " + TimeColumns("e.") +
         ", COALESCE(e.resource_code, ''), COALESCE(e.base_name, ''), COALESCE(e.unit, ''),"
         " COALESCE(e.difficulty, ''), COALESCE(e.class_type, ''), COALESCE(e.safety_level, ''),"
         " COALESCE(e.duration_minutes, 0), e.tags_json::text, e.teacher_guide_json::text,"
         " e.student_guide_json::text, e.student_report_json::text, e.materials_json::text,"
         " e.variants_json::text, COALESCE(e.resource_source, ''), COALESCE(e.is_virtual, false),"
         " e.virtual_package_json::text";
}

// Built on the first call and reused afterwards; initialisation of a local static is thread-safe
// in C++.
const std::string& FullColumns() {
  static const std::string s = ExperimentColumns(true);
  return s;
}
const std::string& ListColumns() {
  static const std::string s = ExperimentColumns(false);
  return s;
}

// Indexes follow ExperimentColumns exactly. In a list row, flow_json and rubric_json were selected
// as NULL, so what they hold after the defaults is not the stored document and must not be written
// back.
Experiment ScanExperiment(const pg::Row& r) {
  Experiment e;
  e.id = r[0].as<int64_t>();
  e.name = r[1].as<std::string>();
  e.subject = r[2].as<std::string>();
  e.grade_level = r[3].as<std::string>();
  e.grade = r[4].as<std::string>();
  e.semester_id = pg::OptInt(r[5]);
  e.status = r[6].as<std::string>();
  e.summary = r[7].as<std::string>();
  e.purpose = r[8].as<std::string>();
  e.principle = r[9].as<std::string>();
  e.video_category = r[10].as<std::string>();
  e.eyepiece_enabled = r[11].as<bool>();
  e.camera_requirements_json = pg::Text(r[12]);
  e.steps_json = pg::Text(r[13]);
  e.media_json = pg::Text(r[14]);
  e.flow_json = pg::Text(r[15]);
  e.design_snapshot_json = pg::Text(r[16]);
  e.rubric_json = pg::Text(r[17]);
  e.upper_template_id = pg::OptInt(r[18]);
  // A NULL version leaves the member at its default value.
  if (std::optional<int64_t> v = pg::OptInt(r[19])) e.template_version = static_cast<int>(*v);
  e.ai_exp_code = pg::Text(r[20]);
  e.created_by = pg::OptInt(r[21]);
  e.enabled_at = pg::OptTime(r[22]);
  e.locked_reason = pg::Text(r[23]);
  e.created_at = pg::Time(r[24]);
  e.updated_at = pg::Time(r[25]);
  e.resource_code = r[26].as<std::string>();
  e.base_name = r[27].as<std::string>();
  e.unit = r[28].as<std::string>();
  e.difficulty = r[29].as<std::string>();
  e.class_type = r[30].as<std::string>();
  e.safety_level = r[31].as<std::string>();
  e.duration_minutes = r[32].as<int>();
  e.tags_json = pg::Text(r[33]);
  e.teacher_guide_json = pg::Text(r[34]);
  e.student_guide_json = pg::Text(r[35]);
  e.student_report_json = pg::Text(r[36]);
  e.materials_json = pg::Text(r[37]);
  e.variants_json = pg::Text(r[38]);
  e.resource_source = r[39].as<std::string>();
  e.is_virtual = r[40].as<bool>();
  e.virtual_package_json = pg::Text(r[41]);
  // Must come last, because it works from the status, category and documents set above.
  ApplyExperimentMeta(e);
  return e;
}

// The list conditions over the alias "e".
Filters ListFilters(const ExperimentListFilter& f) {
  // An empty text, or a semester of 0, adds no condition. Condition takes SQL ending in an
  // operator plus a value to bind, which is why the yes/no tests are written as comparisons with a
  // boolean.
  Filters w;
  if (!f.status.empty()) w.Equal("e.status", f.status);
  if (!f.subject.empty()) w.Equal("e.subject", f.subject);
  if (!f.grade_level.empty()) w.Equal("e.grade_level", f.grade_level);
  if (!f.video_category.empty()) w.Equal("e.video_category", f.video_category);
  if (!f.grade.empty()) w.Equal("e.grade", f.grade);
  if (!f.q.empty()) {
    w.Search({"e.name", "e.summary", "e.purpose", "e.principle", "e.base_name", "e.unit"}, f.q);
  }
  if (!f.source.empty()) {
    if (f.source == "upper") {
      w.Condition("(e.upper_template_id IS NOT NULL) = ", true);
    } else if (f.source == "local") {
      w.Condition("(e.upper_template_id IS NULL) = ", true);
    } else {
      // false = true matches no row, so an unknown source gives an empty list and not an
      // unfiltered one. has_video and is_virtual treat unknown values the same way.
      w.Condition("false = ", true);
    }
  }
  if (f.semester_id != 0) w.Equal("e.semester_id", f.semester_id);
  if (!f.has_video.empty()) {
    // jsonb_array_length raises an error on anything but an array, and CASE makes sure the type is
    // tested first. Missing media or a missing key falls to ELSE false, so such rows count as
    // "without".
    const std::string with =
        "(CASE WHEN jsonb_typeof(e.media_json -> 'demo_videos') = 'array'"
        " THEN jsonb_array_length(e.media_json -> 'demo_videos') > 0 ELSE false END)";
    if (f.has_video == "with") {
      w.Condition(with + " = ", true);
    } else if (f.has_video == "without") {
      w.Condition(with + " = ", false);
    } else {
      w.Condition("false = ", true);
    }
  }
  if (!f.is_virtual.empty()) {
    if (f.is_virtual == "1") {
      w.Condition("COALESCE(e.is_virtual, false) = ", true);
    } else if (f.is_virtual == "0") {
      // COALESCE makes a row with NULL in is_virtual count as not virtual; a bare comparison would
      // drop it from both answers.
      w.Condition("COALESCE(e.is_virtual, false) = ", false);
    } else {
      w.Condition("false = ", true);
    }
  }
  return w;
}

std::vector<Experiment> ScanAll(const pg::Result& rows) {
  std::vector<Experiment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanExperiment(r));
  return out;
}

// "null" is the text of a JSON null. The comparison is exact, so the same word with spaces around
// it does not count as empty.
bool IsEmptyDoc(const std::string& s) { return s.empty() || s == "null"; }
// Used ahead of ::jsonb casts, where an empty string would be a syntax error and "null" would
// store a JSON null.
std::string OrEmpty(const std::string& s, const char* empty) { return IsEmptyDoc(s) ? empty : s; }

}  // namespace

// ---- Rules

std::string NormalizeVideoCategory(const std::string& v) {
  // The match is exact and case-sensitive: "group" is kept, while "Group", an empty text and
  // unknown values become "demo".
  if (v == "demo" || v == "group" || v == "inquiry" || v == "optional" || v == "required") {
    return v;
  }
  return "demo";
}

// Changes the struct only, never the table. edit_locked and has_video are worked out afresh on
// every read, and a second run gives the same result.
void ApplyExperimentMeta(Experiment& e) {
  // These four documents are lists and the next six are objects, so each group gets the empty form
  // of its own shape.
  for (std::string* s : {&e.steps_json, &e.rubric_json, &e.tags_json, &e.variants_json}) {
    if (IsEmptyDoc(*s)) *s = "[]";
  }
  for (std::string* s : {&e.media_json, &e.teacher_guide_json, &e.student_guide_json,
                         &e.student_report_json, &e.materials_json, &e.virtual_package_json}) {
    if (IsEmptyDoc(*s)) *s = "{}";
  }
  if (IsEmptyDoc(e.flow_json)) e.flow_json = kEmptyFlow;
  e.video_category = NormalizeVideoCategory(e.video_category);
  e.edit_locked = e.status != kExperimentDraft;
  // Comes after the defaults, so an absent media document is examined as "{}".
  e.has_video = experimentmedia::HasDemoVideo(e.media_json);
}

// Steps are paired by position, not by content. If two stored steps have images and three arrive,
// of which only the second brings one, the first takes stored image 1, the second keeps its own
// and the third has none. A missing image thus means "keep", not "remove".
std::string MergeStepsPreservingImages(const std::string& stored, const std::string& incoming) {
  std::vector<experimentmedia::Step> next = experimentmedia::ParseSteps(incoming);
  // No incoming steps means the list is cleared, stored images included.
  if (next.empty()) return "[]";
  const std::vector<experimentmedia::Step> old = experimentmedia::ParseSteps(stored);
  for (size_t i = 0; i < next.size() && i < old.size(); ++i) {
    if (!next[i].image && old[i].image) next[i].image = old[i].image;
  }
  return experimentmedia::EncodeSteps(next);
}

namespace experiments_internal {

// Serves lookups by id, which give one row or none, so the first row is the whole answer.
Experiment OneExperiment(const pg::Result& rows) {
  if (rows.empty()) throw NotFound();
  return ScanExperiment(rows[0]);
}

// Call it first in a transaction. FOR UPDATE holds the row until that transaction ends, so the
// status tested here cannot change before the caller's write. A missing row gives NotFound before
// the status is looked at.
Experiment LockDraft(pg::Tx& tx, int64_t id) {
  Experiment e = OneExperiment(pg::Exec(
      tx, "SELECT " + FullColumns() + " FROM experiments e WHERE e.id = $1 FOR UPDATE", id));
  if (e.status != kExperimentDraft) throw ExperimentLocked();
  return e;
}

// Throws before anything is written. An empty media document stays a default Media and is not
// parsed, while the steps are always parsed.
void CheckClientMedia(int64_t id, const std::string& media_json, const std::string& steps_json) {
  experimentmedia::Media media;
  if (!IsEmptyDoc(media_json)) media = experimentmedia::ParseMedia(media_json);
  const std::vector<experimentmedia::Step> steps = experimentmedia::ParseSteps(steps_json);
  if (experimentmedia::ForeignReference(id, media, steps)) throw MediaReferenceRefused();
}

// `stored` must be the row LockDraft returned in this same transaction. Name, subject, grade
// level, summary, purpose and principle are overwritten even with empty text; grade, semester,
// video category and media keep the stored value when the input has none.
void WriteExperimentColumns(pg::Tx& tx, const Experiment& stored, const ExperimentInput& in) {
  // The flag holds for biology only, so moving an experiment to another subject switches it off
  // even if the input asks for it.
  const bool eyepiece = in.eyepiece_enabled && in.subject == "biology";
  const std::string category =
      NormalizeVideoCategory(in.video_category.empty() ? stored.video_category : in.video_category);
  const std::string grade = in.grade.empty() ? stored.grade : in.grade;
  // An absent semester keeps the stored one; SetExperimentSemester is the way to clear it.
  const std::optional<int64_t> semester = in.semester_id ? in.semester_id : stored.semester_id;
  const std::string media = IsEmptyDoc(in.media_json) ? stored.media_json : in.media_json;
  // Unlike media, an empty steps document clears the list. Otherwise the incoming steps replace
  // the stored ones, with images carried over by position.
  const std::string steps = IsEmptyDoc(in.steps_json)
                                ? "[]"
                                : MergeStepsPreservingImages(stored.steps_json, in.steps_json);
  pg::Exec(tx,
           "UPDATE experiments SET name = $2, subject = $3, grade_level = $4, grade = $5,"
           " semester_id = $6, summary = $7, purpose = $8, principle = $9, video_category = $10,"
           " eyepiece_enabled = $11, steps_json = $12::jsonb, media_json = $13::jsonb,"
           " updated_at = now() WHERE id = $1",
           stored.id, in.name, in.subject, in.grade_level, grade, semester, in.summary, in.purpose,
           in.principle, category, eyepiece, steps, media);
}

// A draft-only single-column write: `set` is the SET list (without updated_at) over the
// parameters from $2 on. The row is locked, tested and written in one transaction.
template <typename... A>
Experiment DraftWrite(Store& store, int64_t id, const std::string& set, A&&... args) {
  // `set` is joined into the SQL as it stands, so it must be fixed text, as the callers here pass;
  // values travel in `args`. Because $1 is the id, a two-column write such as
  // UpdateExperimentVirtualMeta uses $2 and $3.
  store.pool.WithTx([&](pg::Work& tx) {
    // Called for its lock and its status test; the returned row is not needed.
    LockDraft(tx, id);
    pg::Exec(tx, "UPDATE experiments SET " + set + ", updated_at = now() WHERE id = $1", id,
             std::forward<A>(args)...);
  });
  // Read after the transaction has ended, so the caller gets the row as stored, with the
  // updated_at set by the database.
  return GetExperiment(store, id);
}

}  // namespace experiments_internal

using namespace experiments_internal;

// ---- Reads

std::vector<Experiment> ListExperiments(Store& store, const ExperimentListFilter& f) {
  // The WHERE text and its arguments must come from the same Filters object, or the placeholders
  // would not match the values.
  Filters w = ListFilters(f);
  return ScanAll(store.pool.Query("SELECT " + ListColumns() + " FROM experiments e" + w.Where() +
                                      " ORDER BY e.id DESC",
                                  w.args()));
}

ExperimentListPage ListExperimentsPaged(Store& store, int page, int page_size,
                                        const ExperimentListFilter& f) {
  // Page 0 becomes 1, size 0 the default and an oversized page the maximum, and the result reports
  // these corrected values. The size is tested from below first, so the default is also subject to
  // the maximum.
  if (page < 1) page = 1;
  if (page_size < 1) page_size = kDefaultPageSize;
  if (page_size > kExperimentMaxPageSize) page_size = kExperimentMaxPageSize;
  Filters w = ListFilters(f);
  ExperimentListPage out;
  out.page = page;
  out.page_size = page_size;
  out.total = store.pool.QueryRow("SELECT count(*) FROM experiments e" + w.Where(), w.args())[0]
                  .as<int64_t>();
  // Ids are unique, so this order has no ties that could put a row on two pages of unchanged data.
  std::string sql =
      "SELECT " + ListColumns() + " FROM experiments e" + w.Where() + " ORDER BY e.id DESC";
  // A copy that already holds the filter values; the limit and offset are added to it along with
  // their SQL, so their placeholders follow the filter's.
  pg::Args args = w.args();
  AppendLimitOffset(sql, args, PageReq{page, page_size});
  out.items = ScanAll(store.pool.Query(sql, args));
  return out;
}

Experiment GetExperiment(Store& store, int64_t id) {
  return OneExperiment(
      store.pool.Query("SELECT " + FullColumns() + " FROM experiments e WHERE e.id = $1", id));
}

// Reads through the caller's transaction, so it sees changes made there that are not yet
// committed.
Experiment GetExperiment(pg::Tx& tx, int64_t id) {
  return OneExperiment(
      pg::Exec(tx, "SELECT " + FullColumns() + " FROM experiments e WHERE e.id = $1", id));
}

// ---- Writes

Experiment CreateExperiment(Store& store, const ExperimentInput& in,
                            std::optional<int64_t> creator) {
  // The same biology rule as in WriteExperimentColumns; a change to one belongs in both.
  const bool eyepiece = in.eyepiece_enabled && in.subject == "biology";
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO experiments (name, subject, grade_level, grade, semester_id, summary,"
              " purpose, principle, video_category, eyepiece_enabled, steps_json, media_json,"
              " status, created_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::jsonb,"
              " $12::jsonb, 'draft', $13) RETURNING id",
              in.name, in.subject, in.grade_level, in.grade, in.semester_id, in.summary, in.purpose,
              in.principle, NormalizeVideoCategory(in.video_category), eyepiece,
              OrEmpty(in.steps_json, "[]"), OrEmpty(in.media_json, "{}"), creator)[0]
          .as<int64_t>();
  // The insert has already been done by its own pool call, so a failing snapshot cannot undo it,
  // and the failure is passed to SkipStep instead of the caller.
  try {
    SaveDesignSnapshot(store, id, kSnapshotInitial);
  } catch (const std::exception& e) {
    SkipStep("save initial design snapshot", e, {{"experiment_id", id}});
    // The experiment stands without its first snapshot.
  }
  return GetExperiment(store, id);
}

Experiment UpdateExperiment(Store& store, int64_t id, const ExperimentInput& in) {
  store.pool.WithTx([&](pg::Work& tx) {
    // The images and kept fields come from this locked row, so they cannot be out of date when the
    // update is written.
    const Experiment stored = LockDraft(tx, id);
    CheckClientMedia(id, in.media_json, in.steps_json);
    WriteExperimentColumns(tx, stored, in);
  });
  return GetExperiment(store, id);
}

// Works in any status and replaces the whole document. Empty input stores "{}" here, whereas in
// UpdateExperiment it keeps the stored media.
Experiment UpdateExperimentMediaJSON(Store& store, int64_t id, const std::string& media_json) {
  if (store.pool.Exec("UPDATE experiments SET media_json = $2::jsonb, updated_at = now()"
                      " WHERE id = $1",
                      id, OrEmpty(media_json, "{}")) == 0) {
    throw NotFound();
  }
  return GetExperiment(store, id);
}

Experiment UpdateExperimentCameraRequirements(Store& store, int64_t id, const std::string& json) {
  // Empty input stores SQL NULL, and full reads turn that into kDefaultCameraRequirements.
  // Clearing the field therefore returns the experiment to the defaults instead of storing a copy
  // of them.
  return DraftWrite(store, id, "camera_requirements_json = $2::jsonb",
                    IsEmptyDoc(json) ? std::optional<std::string>() : std::optional(json));
}

Experiment UpdateExperimentFlow(Store& store, int64_t id, const std::string& flow_json) {
  return DraftWrite(store, id, "flow_json = $2::jsonb", OrEmpty(flow_json, kEmptyFlow));
}

// Both columns are written each time: an empty package replaces the stored one with "{}", whatever
// is_virtual says.
Experiment UpdateExperimentVirtualMeta(Store& store, int64_t id, bool is_virtual,
                                       const std::string& package_json) {
  return DraftWrite(store, id, "is_virtual = $2, virtual_package_json = $3::jsonb", is_virtual,
                    OrEmpty(package_json, "{}"));
}

Experiment UpdateExperimentRubric(Store& store, int64_t id, const std::string& rubric_json) {
  return DraftWrite(store, id, "rubric_json = $2::jsonb", OrEmpty(rubric_json, "[]"));
}

// Works in any status. A blank code is trimmed to an empty text and stored, which clears the old
// one.
Experiment UpdateExperimentAIExpCode(Store& store, int64_t id, const std::string& code) {
  if (store.pool.Exec("UPDATE experiments SET ai_exp_code = $2, updated_at = now() WHERE id = $1",
                      id, text::TrimSpace(code)) == 0) {
    throw NotFound();
  }
  return GetExperiment(store, id);
}

// No value writes NULL and so clears the semester, in any status.
void SetExperimentSemester(Store& store, int64_t id, std::optional<int64_t> semester_id) {
  if (store.pool.Exec("UPDATE experiments SET semester_id = $2, updated_at = now() WHERE id = $1",
                      id, semester_id) == 0) {
    throw NotFound();
  }
}

Experiment UpdateExperimentResourcePack(Store& store, int64_t id, const ExperimentResourcePack& p) {
  // The texts replace stored ones that are empty, or any stored one while the row came from a
  // curriculum pack (the stored source, before this statement).
  const std::string keep_or =
      "CASE WHEN $N <> '' AND (COL = '' OR COALESCE(resource_source, '') = 'curriculum_pack')"
      " THEN $N ELSE COL END";
  // Fills the template for one column: text_col("summary", 16) gives "summary = CASE WHEN $16 <>
  // '' AND (summary = '' OR ...) THEN $16 ELSE summary END". COL is a plain text match, so the
  // template must not contain those letters in any other word.
  auto text_col = [&](const char* col, int n) {
    std::string s = keep_or;
    for (std::string from : {std::string("$N"), std::string("COL")}) {
      const std::string to = from == "$N" ? "$" + std::to_string(n) : std::string(col);
      // The search goes on after the inserted text, so a replacement is not itself searched again.
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
      }
    }
    return std::string(col) + " = " + s;
  };
  // Unit, difficulty, class type, safety level, duration and the six documents are replaced
  // outright, even by empty values. Code, base name and source change only when the pack has one.
  const std::string sql =
      "UPDATE experiments SET"
      " resource_code = CASE WHEN $2 <> '' THEN $2 ELSE resource_code END,"
      " base_name = CASE WHEN $3 <> '' THEN $3 ELSE base_name END,"
      " unit = $4, difficulty = $5, class_type = $6, safety_level = $7, duration_minutes = $8,"
      " tags_json = $9::jsonb, teacher_guide_json = $10::jsonb, student_guide_json = $11::jsonb,"
      " student_report_json = $12::jsonb, materials_json = $13::jsonb, variants_json = $14::jsonb,"
      " " +
      text_col("summary", 16) + ", " + text_col("purpose", 17) + ", " + text_col("principle", 18) +
      ", " + text_col("grade", 19) +
      ", resource_source = CASE WHEN $15 <> '' THEN $15 ELSE resource_source END,"
      " updated_at = now() WHERE id = $1";
  // Argument order must follow the numbers in the SQL: the source is $15, ahead of the four texts
  // at $16 to $19. Since SET expressions see the old row, a first pack with source
  // 'curriculum_pack' keeps an existing summary on a row without a source, and a second such pack
  // replaces it.
  if (store.pool.Exec(sql, id, p.resource_code, p.base_name, p.unit, p.difficulty, p.class_type,
                      p.safety_level, p.duration_minutes, OrEmpty(p.tags_json, "[]"),
                      OrEmpty(p.teacher_guide_json, "{}"), OrEmpty(p.student_guide_json, "{}"),
                      OrEmpty(p.student_report_json, "{}"), OrEmpty(p.materials_json, "{}"),
                      OrEmpty(p.variants_json, "[]"), p.resource_source, p.summary, p.purpose,
                      p.principle, p.grade) == 0) {
    throw NotFound();
  }
  return GetExperiment(store, id);
}

// The lock keeps the row a draft until the delete; an experiment in any other status is refused
// with ExperimentLocked and stays.
void DeleteExperiment(Store& store, int64_t id) {
  store.pool.WithTx([&](pg::Work& tx) {
    LockDraft(tx, id);
    pg::Exec(tx, "DELETE FROM experiments WHERE id = $1", id);
  });
}

}  // namespace orvella::repository
