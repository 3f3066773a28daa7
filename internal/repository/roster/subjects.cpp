/*
 * Reads and writes the subject catalogue in PostgreSQL. Creating and updating first pass the input
 * through NormalizeSubjectInput, and every write ends by reading the row back through
 * GetSubjectAny, so the caller sees what was stored. The writing functions bring the code to its
 * trimmed, lower-case form, on which their lookups depend.
 */
#include "internal/repository/roster/subjects.h"

#include <utility>

#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Both reads give the columns in the order ScanSubject takes them.
constexpr const char* kListSQL =
    "SELECT code, name, category, default_runtime_mode, sort_order, enabled, "
    "COALESCE(stages, 'compulsory'), COALESCE(remark, '') FROM subjects "
    "WHERE $1 OR enabled ORDER BY sort_order, code";
constexpr const char* kGetSQL =
    "SELECT code, name, category, default_runtime_mode, sort_order, enabled, "
    "COALESCE(stages, 'compulsory'), COALESCE(remark, '') FROM subjects WHERE code = $1";

// Reads by position, so the column lists of both statements and these indices must change
// together. The COALESCEs in the SQL keep NULL away from stages and remark.
Subject ScanSubject(const pg::Row& row) {
  Subject s;
  s.code = row[0].as<std::string>();
  s.name = row[1].as<std::string>();
  s.category = row[2].as<std::string>();
  s.default_runtime_mode = row[3].as<std::string>();
  s.sort_order = row[4].as<int>();
  s.enabled = row[5].as<bool>();
  s.stages = row[6].as<std::string>();
  s.remark = row[7].as<std::string>();
  return s;
}

// " Phy " becomes "phy".
std::string CodeKey(std::string_view code) { return text::ToLower(text::TrimSpace(code)); }

}  // namespace

// Trimming comes before the checks, so a text of blanks counts as empty. When it throws, s has
// already been partly rewritten.
void NormalizeSubjectInput(Subject& s, bool require_code) {
  s.code = CodeKey(s.code);
  s.name = text::TrimSpace(s.name);
  s.category = text::TrimSpace(s.category);
  s.default_runtime_mode = text::ToLower(text::TrimSpace(s.default_runtime_mode));
  s.stages = text::TrimSpace(s.stages);
  s.remark = text::TrimSpace(s.remark);
  if (require_code && s.code.empty()) throw SubjectInputError("code required");
  if (s.name.empty()) throw SubjectInputError("name required");
  if (s.category.empty()) s.category = "other";
  // An empty mode gets its default here and is not handed to NormalizeRuntimeMode.
  s.default_runtime_mode = s.default_runtime_mode.empty()
                               ? "computer"
                               : subjects::NormalizeRuntimeMode(s.default_runtime_mode);
  if (s.stages.empty()) s.stages = "compulsory";
}

std::vector<Subject> ListSubjects(Store& store, bool include_disabled) {
  // The flag is bound to $1 in "$1 OR enabled": true lets every row through, false leaves the
  // decision to the column.
  pg::Result rows = store.pool.Query(kListSQL, include_disabled);
  std::vector<Subject> out;
  out.reserve(rows.size());
  for (const pg::Row& row : rows) out.push_back(ScanSubject(row));
  return out;
}

Subject GetSubjectAny(Store& store, const std::string& code) {
  // The code is compared as given, so " Phy " does not find "phy"; the writers below pass a code
  // they have already normalised.
  pg::Result rows = store.pool.Query(kGetSQL, code);
  if (rows.empty()) throw SubjectNotFound(code);
  return ScanSubject(rows[0]);
}

Subject CreateSubject(Store& store, Subject in) {
  // Works on the by-value copy, so the caller's Subject is unchanged.
  NormalizeSubjectInput(in, true);
  store.pool.Exec(
      "INSERT INTO subjects (code, name, category, default_runtime_mode, sort_order, enabled, "
      "stages, remark) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      in.code, in.name, in.category, in.default_runtime_mode, in.sort_order, in.enabled, in.stages,
      in.remark);
  return GetSubjectAny(store, in.code);
}

Subject UpdateSubject(Store& store, Subject in) {
  in.code = CodeKey(in.code);
  // Without the code check a blank code reaches the UPDATE and gives SubjectNotFound if no row has
  // it. The name is still required, and fields left empty are stored with their defaults, not kept
  // from the old row, so callers must pass a complete Subject.
  NormalizeSubjectInput(in, false);
  uint64_t changed = store.pool.Exec(
      "UPDATE subjects SET name = $2, category = $3, default_runtime_mode = $4, sort_order = $5, "
      "enabled = $6, stages = $7, remark = $8, updated_at = now() WHERE code = $1",
      in.code, in.name, in.category, in.default_runtime_mode, in.sort_order, in.enabled, in.stages,
      in.remark);
  // PostgreSQL counts matched rows even when the values stay the same, so 0 means that no row has
  // this code.
  if (changed == 0) throw SubjectNotFound(in.code);
  return GetSubjectAny(store, in.code);
}

Subject SetSubjectEnabled(Store& store, const std::string& code, bool enabled) {
  // One key serves the UPDATE, the error text and the final read, which needs the exact stored
  // form.
  std::string key = CodeKey(code);
  uint64_t changed = store.pool.Exec(
      "UPDATE subjects SET enabled = $2, updated_at = now() WHERE code = $1", key, enabled);
  if (changed == 0) throw SubjectNotFound(key);
  return GetSubjectAny(store, key);
}

}  // namespace orvella::repository
