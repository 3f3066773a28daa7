/*
 * Lists, reads, creates, updates and deletes rows of assessment_dimensions. Create and update
 * first pass their own copy of the input through one normalising check, so a refused input never
 * reaches the database. Every read and both writes (through RETURNING) select the same column list
 * and turn rows into structs with the same scan function, so the answer to a write shows what was
 * stored.
 */
#include "internal/repository/curriculum/assessment_dimension.h"

#include "internal/repository/core/query_builder.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/catalog_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The order here fixes the indexes in scanAssessmentDimension, 0 for id to 11 for updated_at. A
// column put in the middle shifts all those after it, so both must change together.
const std::string& AssessmentColumns() {
  static const std::string kColumns =
      "id, code, name, dim_type, subject_code, stage, description, sort_order, "
      "enabled, remark, " +
      SqlRFC3339("created_at") + ", " + SqlRFC3339("updated_at");
  return kColumns;
}

AssessmentDimension scanAssessmentDimension(const pg::Row& r) {
  AssessmentDimension d;
  d.id = r[0].as<int64_t>();
  d.code = r[1].as<std::string>();
  d.name = r[2].as<std::string>();
  d.dim_type = r[3].as<std::string>();
  // The only column read as optional: NULL, as stored for an ability dimension, becomes nullopt.
  d.subject_code = pg::OptText(r[4]);
  d.stage = r[5].as<std::string>();
  d.description = r[6].as<std::string>();
  d.sort_order = r[7].as<int>();
  d.enabled = r[8].as<bool>();
  d.remark = r[9].as<std::string>();
  d.created_at = r[10].as<std::string>();
  d.updated_at = r[11].as<std::string>();
  return d;
}

// Trims and cases the input, then checks it; the first failing check is thrown.
void normalizeAssessmentDimensionInput(AssessmentDimensionInput& in, bool creating) {
  // Trimming comes before the checks, so a name of spaces alone is refused as missing, and "
  // Ability " passes as "ability".
  in.code = text::ToUpper(text::TrimSpace(in.code));
  in.name = text::TrimSpace(in.name);
  in.dim_type = text::ToLower(text::TrimSpace(in.dim_type));
  in.subject_code = text::ToLower(text::TrimSpace(in.subject_code));
  in.stage = text::ToLower(text::TrimSpace(in.stage));
  in.description = text::TrimSpace(in.description);
  in.remark = text::TrimSpace(in.remark);
  // An update leaves the code column alone, so an empty code is refused only on create.
  if (creating && in.code.empty()) throw CatalogRefused("code required");
  if (in.name.empty()) throw CatalogRefused("name required");
  if (in.dim_type != "literacy" && in.dim_type != "ability") {
    throw CatalogRefused("invalid dim_type");
  }
  if (in.dim_type == "literacy" && in.subject_code.empty()) {
    throw CatalogRefused("subject_code required for literacy");
  }
  // A subject sent with an ability dimension is dropped without an error: "ability" with "math"
  // ends as an empty subject, which SubjectOrNull then stores as NULL. An empty stage passes the
  // next check and is stored as "".
  if (in.dim_type == "ability") in.subject_code.clear();
  if (!in.stage.empty() && in.stage != "both" && in.stage != "senior" && in.stage != "compulsory") {
    throw CatalogRefused("invalid stage");
  }
}

// The column refers to the subject catalogue, where "" would have to exist as a subject; NULL
// means no subject and needs no match.
std::optional<std::string> SubjectOrNull(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::vector<AssessmentDimension> ListAssessmentDimensions(Store& store, const std::string& dim_type,
                                                          const std::string& subject_code,
                                                          bool include_disabled) {
  // The filter texts are used as given, without the trimming and lower-casing that stored values
  // went through, so "Literacy" finds nothing. For "literacy", no subject and include_disabled
  // false, the conditions are enabled and dim_type.
  Filters f;
  if (!include_disabled) f.Equal("enabled", true);
  if (!dim_type.empty()) f.Equal("dim_type", dim_type);
  if (!subject_code.empty()) f.Equal("subject_code", subject_code);
  pg::Result rows =
      store.pool.Query("SELECT " + AssessmentColumns() + " FROM assessment_dimensions" + f.Where() +
                           " ORDER BY dim_type, sort_order, id",
                       f.args());
  return ScanCatalogRows(rows, &scanAssessmentDimension);
}

AssessmentDimension GetAssessmentDimension(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + AssessmentColumns() + " FROM assessment_dimensions WHERE id = $1", id);
  return ScanCatalogRow(rows, &scanAssessmentDimension);
}

AssessmentDimension CreateAssessmentDimension(Store& store, AssessmentDimensionInput in) {
  normalizeAssessmentDimensionInput(in, true);
  // An insert that succeeds returns exactly one row, so no case for a missing row is needed here.
  return scanAssessmentDimension(
      store.pool.QueryRow("INSERT INTO assessment_dimensions (code, name, dim_type, subject_code, "
                          "stage, description,"
                          " sort_order, enabled, remark) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                          "$9) RETURNING " +
                              AssessmentColumns(),
                          in.code, in.name, in.dim_type, SubjectOrNull(in.subject_code), in.stage,
                          in.description, in.sort_order, in.enabled, in.remark));
}

AssessmentDimension UpdateAssessmentDimension(Store& store, int64_t id,
                                              AssessmentDimensionInput in) {
  normalizeAssessmentDimensionInput(in, false);
  // $1 is the id, so the values start at $2. Each listed column is overwritten: an input whose
  // sort_order and enabled were left at their defaults writes 0 and true over what was stored.
  pg::Result rows = store.pool.Query(
      "UPDATE assessment_dimensions SET name = $2, dim_type = $3, subject_code "
      "= $4, stage = $5,"
      " description = $6, sort_order = $7, enabled = $8, remark = $9, "
      "updated_at = now()"
      " WHERE id = $1 RETURNING " +
          AssessmentColumns(),
      id, in.name, in.dim_type, SubjectOrNull(in.subject_code), in.stage, in.description,
      in.sort_order, in.enabled, in.remark);
  // An unknown id updates nothing and returns no row, which ends as NotFound, so the existence
  // check and the write are one statement.
  return ScanCatalogRow(rows, &scanAssessmentDimension);
}

void DeleteAssessmentDimension(Store& store, int64_t id) {
  DeleteCatalogRow(store, "assessment_dimensions", id);
}

}  // namespace orvella::repository
