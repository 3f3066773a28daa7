/*
 * Serves two catalogues with the same columns from one set of operations; the DimensionCatalog
 * argument picks the table. Create and update normalise their copy of the input before any SQL
 * runs and read the stored row back through RETURNING. The column list and ScanDimension are
 * shared by all reads and writes, so both tables must have every listed column.
 */
#include "internal/repository/curriculum/catalog_dimension.h"

#include "internal/repository/core/query_builder.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/catalog_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Fixed table names, never taken from input.
std::string DimensionTable(DimensionCatalog catalog) {
  // A table name cannot be a bound parameter, so it is joined into the SQL text; choosing it from
  // literals here keeps caller text out of the statement. The return after the switch covers a
  // value that is none of the enumerators.
  switch (catalog) {
    case DimensionCatalog::kMaterialCollection:
      return "material_collection_dimensions";
    case DimensionCatalog::kProcessEval:
      return "process_eval_dimensions";
  }
  return "process_eval_dimensions";
}

// ScanDimension reads these by position, 0 for id to 8 for updated_at, so a change of order or
// number has to be made in both.
const std::string& DimensionColumns() {
  static const std::string kColumns = "id, code, name, description, sort_order, enabled, remark, " +
                                      SqlRFC3339("created_at") + ", " + SqlRFC3339("updated_at");
  return kColumns;
}

CatalogDimension ScanDimension(const pg::Row& r) {
  CatalogDimension d;
  d.id = r[0].as<int64_t>();
  d.code = r[1].as<std::string>();
  d.name = r[2].as<std::string>();
  d.description = r[3].as<std::string>();
  d.sort_order = r[4].as<int>();
  d.enabled = r[5].as<bool>();
  d.remark = r[6].as<std::string>();
  d.created_at = r[7].as<std::string>();
  d.updated_at = r[8].as<std::string>();
  return d;
}

// Trims before checking, so a name of blanks is refused, and upper-cases the code, so " a1 " is
// stored as "A1". An update does not write the code and therefore accepts an empty one.
void NormalizeDimensionInput(CatalogDimensionInput& in, bool creating) {
  in.code = text::ToUpper(text::TrimSpace(in.code));
  in.name = text::TrimSpace(in.name);
  in.description = text::TrimSpace(in.description);
  in.remark = text::TrimSpace(in.remark);
  if (creating && in.code.empty()) throw CatalogRefused("code required");
  if (in.name.empty()) throw CatalogRefused("name required");
}

}  // namespace

std::vector<CatalogDimension> ListCatalogDimensions(Store& store, DimensionCatalog catalog,
                                                    bool include_disabled) {
  std::string sql = "SELECT " + DimensionColumns() + " FROM " + DimensionTable(catalog);
  // Without this condition the list holds enabled and disabled entries alike. The id in the ORDER
  // BY settles equal sort_order values, so the order is the same on every call.
  if (!include_disabled) sql += " WHERE enabled";
  pg::Result rows = store.pool.Query(sql + " ORDER BY sort_order, id");
  return ScanCatalogRows(rows, &ScanDimension);
}

CatalogDimension GetCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + DimensionColumns() + " FROM " + DimensionTable(catalog) + " WHERE id = $1", id);
  return ScanCatalogRow(rows, &ScanDimension);
}

CatalogDimension CreateCatalogDimension(Store& store, DimensionCatalog catalog,
                                        CatalogDimensionInput in) {
  NormalizeDimensionInput(in, true);
  // RETURNING also brings back what the database filled in itself, the id and both timestamps.
  return ScanDimension(
      store.pool.QueryRow("INSERT INTO " + DimensionTable(catalog) +
                              " (code, name, description, sort_order, enabled, remark)"
                              " VALUES ($1, $2, $3, $4, $5, $6) RETURNING " +
                              DimensionColumns(),
                          in.code, in.name, in.description, in.sort_order, in.enabled, in.remark));
}

CatalogDimension UpdateCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id,
                                        CatalogDimensionInput in) {
  NormalizeDimensionInput(in, false);
  // Replaces every editable column, not just changed ones, so a caller has to send the current
  // values of those it wants to keep. The code is left out of the SET list on purpose of staying
  // fixed after the insert.
  pg::Result rows =
      store.pool.Query("UPDATE " + DimensionTable(catalog) +
                           " SET name = $2, description = $3, sort_order = $4, enabled = $5, "
                           "remark = $6,"
                           " updated_at = now() WHERE id = $1 RETURNING " +
                           DimensionColumns(),
                       id, in.name, in.description, in.sort_order, in.enabled, in.remark);
  // No row comes back when the id is not in the chosen table; an id from the other catalogue does
  // not count.
  return ScanCatalogRow(rows, &ScanDimension);
}

// The id is only unique within its table, so the catalogue decides which entry goes.
void DeleteCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id) {
  DeleteCatalogRow(store, DimensionTable(catalog), id);
}

}  // namespace orvella::repository
