/*
 * Keeps the equipment catalogue and the lists linking its items to experiments and question banks.
 * Catalogue reads share one column list, one filter builder and one sort order, and writes pass
 * through Prepared. Link lists are replaced whole: a caller opens a transaction, locks the owning
 * row, and WriteLinks cleans, deletes and reinserts. Importers first turn snapshots into catalogue
 * IDs with EnsureEquipmentFromSnapshots and can then store the resulting selections as links.
 */
#include "internal/repository/experiments/equipment.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "internal/repository/core/paging.h"
#include "internal/repository/core/query_builder.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/internal.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Needs lab_equipment, or a CTE with its columns, under the alias q. The order is fixed by
// ScanEquipment: sixteen columns at 0 to 15, then the two times at 16 and 17. The COALESCEs let
// older or sparse rows with NULLs be read as plain values.
const std::string kEquipmentColumns =
    "q.id, q.name, q.code, q.subject, q.category, q.unit, q.remark, q.status, q.sort_order,"
    " COALESCE(q.item_kind, 'apparatus'), COALESCE(q.has_model_2d, false),"
    " COALESCE(q.has_model_3d, false), COALESCE(q.model_2d_ref, ''),"
    " COALESCE(q.model_3d_ref, ''), COALESCE(q.model_asset_json::text, '{}'),"
    " COALESCE(q.specs, ''), " +
    TimeColumns("q.");

LabEquipment ScanEquipment(const pg::Row& r) {
  LabEquipment v;
  v.id = r[0].as<int64_t>();
  v.name = r[1].as<std::string>();
  v.code = r[2].as<std::string>();
  v.subject = r[3].as<std::string>();
  v.category = r[4].as<std::string>();
  v.unit = r[5].as<std::string>();
  v.remark = r[6].as<std::string>();
  v.status = r[7].as<std::string>();
  v.sort_order = r[8].as<int>();
  v.item_kind = r[9].as<std::string>();
  v.has_model_2d = r[10].as<bool>();
  v.has_model_3d = r[11].as<bool>();
  v.model_2d_ref = r[12].as<std::string>();
  v.model_3d_ref = r[13].as<std::string>();
  v.model_asset_json = r[14].as<std::string>();
  v.specs = r[15].as<std::string>();
  v.created_at = pg::Time(r[16]);
  v.updated_at = pg::Time(r[17]);
  return v;
}

// The catalogue conditions after " WHERE 1=1", every value bound.
struct EquipmentWhere {
  // The always-true condition lets each filter append " AND ..." without knowing whether it is the
  // first.
  std::string sql = " WHERE 1=1";
  pg::Args args;
  // Binds the value and returns its placeholder, so the numbering follows the order of the calls:
  // the first value becomes $1, the next $2.
  std::string Next(const std::string& value) { return "$" + std::to_string(args.Add(value)); }
};

// Blank filters add no condition. Subject "physics" with keyword "lens" gives "q.subject IN ('',
// $1)" and six ILIKE tests that share $2, bound as "%lens%".
EquipmentWhere EquipmentFilters(const EquipmentFilter& f) {
  EquipmentWhere w;
  const std::string subject = text::TrimSpace(f.subject);
  const std::string status = text::TrimSpace(f.status);
  const std::string keyword = text::TrimSpace(f.keyword);
  const std::string model = text::ToLower(text::TrimSpace(f.model));
  // Equipment stored with an empty subject belongs to no single subject, so it is listed under
  // whichever one is asked for.
  if (!subject.empty()) w.sql += " AND q.subject IN ('', " + w.Next(subject) + ")";
  if (!status.empty()) w.sql += " AND q.status = " + w.Next(status);
  if (!keyword.empty()) {
    const std::string p = w.Next("%" + keyword + "%");
    w.sql += " AND (q.name ILIKE " + p + " OR q.code ILIKE " + p + " OR q.remark ILIKE " + p +
             " OR q.specs ILIKE " + p + " OR q.model_2d_ref ILIKE " + p +
             " OR q.model_3d_ref ILIKE " + p + ")";
  }
  if (!model.empty()) {
    const std::string m2 = "COALESCE(q.has_model_2d, false)";
    const std::string m3 = "COALESCE(q.has_model_3d, false)";
    if (model == "1" || model == "with" || model == "any") {
      w.sql += " AND (" + m2 + " OR " + m3 + ")";
    } else if (model == "0" || model == "without" || model == "none") {
      w.sql += " AND NOT (" + m2 + " OR " + m3 + ")";
    } else if (model == "2d") {
      w.sql += " AND " + m2;
    } else if (model == "3d") {
      w.sql += " AND " + m3;
    } else {
      // An unknown model word matches nothing, so a mistyped filter shows an empty list instead of
      // the whole catalogue.
      w.sql += " AND false";
    }
  }
  return w;
}

// The ID comes last to make the order total; without it, rows equal in sort order and name could
// repeat or go missing between pages.
const std::string kEquipmentOrder = " ORDER BY q.sort_order, q.name, q.id";

std::vector<LabEquipment> ScanEquipmentRows(const pg::Result& rows) {
  std::vector<LabEquipment> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanEquipment(r));
  return out;
}

// The catalogue row as written: trimmed texts, the defaults and the kind's normal form.
LabEquipment Prepared(const LabEquipment& in) {
  // Starting from a copy carries over the fields not touched below, such as the status, sort order
  // and model flags, exactly as given.
  LabEquipment v = in;
  v.name = text::TrimSpace(in.name);
  // Thrown before a statement runs, so a blank name writes nothing.
  if (v.name.empty()) throw EquipmentNameRequired();
  v.code = text::TrimSpace(in.code);
  v.subject = text::TrimSpace(in.subject);
  v.category = text::TrimSpace(in.category);
  v.unit = text::TrimSpace(in.unit);
  if (v.unit.empty()) v.unit = "个";
  v.remark = text::TrimSpace(in.remark);
  v.model_2d_ref = text::TrimSpace(in.model_2d_ref);
  v.model_3d_ref = text::TrimSpace(in.model_3d_ref);
  v.specs = text::TrimSpace(in.specs);
  v.item_kind = NormalizeEquipmentKind(in.item_kind);
  // An empty string is not valid JSON and would fail the jsonb cast in the insert and update.
  // Other text is passed on as it is, leaving the database to reject malformed JSON.
  if (v.model_asset_json.empty()) v.model_asset_json = "{}";
  return v;
}

// The common head of both link queries, with q for the equipment and l for the link table.
// ScanLinks reads the eight columns by position.
const std::string kLinkColumns =
    "SELECT q.id, q.name, q.code, q.subject, q.category, q.unit, l.quantity, l.sort_order";

std::vector<EquipmentLink> ScanLinks(const pg::Result& rows) {
  std::vector<EquipmentLink> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    EquipmentLink v;
    v.equipment_id = r[0].as<int64_t>();
    v.name = r[1].as<std::string>();
    v.code = r[2].as<std::string>();
    v.subject = r[3].as<std::string>();
    v.category = r[4].as<std::string>();
    v.unit = r[5].as<std::string>();
    v.quantity = r[6].as<int>();
    v.sort_order = r[7].as<int>();
    out.push_back(std::move(v));
  }
  return out;
}

// Must stay below kLinkColumns: these strings are built in the order they are defined, so moving
// one above it would join onto a string not yet constructed.
const std::string kExperimentLinks =
    kLinkColumns +
    " FROM experiment_equipment l JOIN lab_equipment q ON q.id = l.equipment_id"
    " WHERE l.experiment_id = $1 ORDER BY l.sort_order, q.name, q.id";
const std::string kBankLinks =
    kLinkColumns +
    " FROM question_bank_equipment l JOIN lab_equipment q ON q.id = l.equipment_id"
    " WHERE l.bank_id = $1 ORDER BY l.sort_order, q.name, q.id";

// Reads one owner's links with one of the two queries.
std::vector<EquipmentLink> ListEquipmentLinks(Store& store, const std::string& query, int64_t id) {
  return ScanLinks(store.pool.Query(query, id));
}

// Deletes the owner's links and inserts the cleaned list in one statement each.
void WriteLinks(pg::Tx& tx, const std::string& table, const std::string& owner, int64_t owner_id,
                const std::vector<EquipmentSelection>& items) {
  // Cleaning first guarantees that an equipment ID occurs once in the insert. The table and owner
  // names become part of the SQL text, so they must be fixed names from the code, never input.
  const std::vector<EquipmentSelection> clean = NormalizeEquipmentSelections(items);
  pg::Exec(tx, "DELETE FROM " + table + " WHERE " + owner + " = $1", owner_id);
  // The delete has already run, so an empty list clears the owner's links.
  if (clean.empty()) return;
  // Three arrays of equal length, which unnest pairs up by position: {7,9}, {2,1} and {1,2} insert
  // item 7 with quantity 2 and order 1, and item 9 with quantity 1 and order 2.
  std::vector<std::string> ids, quantities, orders;
  for (size_t i = 0; i < clean.size(); ++i) {
    ids.push_back(std::to_string(clean[i].equipment_id));
    quantities.push_back(std::to_string(clean[i].quantity));
    orders.push_back(std::to_string(clean[i].sort_order));
  }
  pg::Exec(tx,
           "INSERT INTO " + table + " (" + owner +
               ", equipment_id, quantity, sort_order)"
               " SELECT $1, u.id, u.qty, u.ord FROM unnest($2::bigint[], $3::int[], $4::int[])"
               " WITH ORDINALITY AS u(id, qty, ord, n) ORDER BY u.n",
           owner_id, pg::ArrayLiteral(ids), pg::ArrayLiteral(quantities), pg::ArrayLiteral(orders));
}

// Locks the bank's row and tests its status.
void LockEditableBank(pg::Tx& tx, int64_t bank_id) {
  // FOR UPDATE holds the row until the transaction ends, so the status tested here cannot change
  // before the links are written.
  pg::Result r =
      pg::Exec(tx, "SELECT status FROM question_banks WHERE id = $1 FOR UPDATE", bank_id);
  if (r.empty()) throw QuestionBankNotFound();
  const std::string status = r[0][0].as<std::string>();
  // Links may be changed only while the bank is a draft or disabled; the exception leaves the
  // caller's transaction before its first write.
  if (status != "draft" && status != "disabled") throw QuestionBankNotEditable();
}

}  // namespace

// Blank and unknown kinds fall back to "apparatus", so this does not fail on bad input: " Reagent
// " becomes "reagent", "tool" becomes "apparatus".
std::string NormalizeEquipmentKind(const std::string& v) {
  const std::string k = text::ToLower(text::TrimSpace(v));
  if (k == "consumable" || k == "reagent" || k == "meter" || k == "scene") return k;
  return "apparatus";
}

std::vector<LabEquipment> ListLabEquipment(Store& store, const EquipmentFilter& f) {
  EquipmentWhere w = EquipmentFilters(f);
  return ScanEquipmentRows(store.pool.Query(
      "SELECT " + kEquipmentColumns + " FROM lab_equipment q" + w.sql + kEquipmentOrder, w.args));
}

LabEquipmentListPage ListLabEquipmentPaged(Store& store, int page, int page_size,
                                           const EquipmentFilter& f) {
  // Out-of-range paging is corrected rather than refused, and the page returned carries the
  // corrected values.
  if (page < 1) page = 1;
  if (page_size < 1) page_size = kDefaultPageSize;
  if (page_size > kEquipmentMaxPageSize) page_size = kEquipmentMaxPageSize;
  EquipmentWhere w = EquipmentFilters(f);
  LabEquipmentListPage out;
  out.page = page;
  out.page_size = page_size;
  // Counts with the same conditions and arguments as the page query. The two are separate
  // statements, so a concurrent write may make the total and the items differ slightly.
  out.total =
      store.pool.QueryRow("SELECT count(*) FROM lab_equipment q" + w.sql, w.args)[0].as<int64_t>();
  std::string sql =
      "SELECT " + kEquipmentColumns + " FROM lab_equipment q" + w.sql + kEquipmentOrder;
  // The paging step gets a copy of the arguments to extend, so the filter's own list still matches
  // its SQL.
  pg::Args args = w.args;
  AppendLimitOffset(sql, args, PageReq{page, page_size});
  out.items = ScanEquipmentRows(store.pool.Query(sql, args));
  return out;
}

LabEquipment GetLabEquipment(Store& store, int64_t id) {
  pg::Result r =
      store.pool.Query("SELECT " + kEquipmentColumns + " FROM lab_equipment q WHERE q.id = $1", id);
  if (r.empty()) throw NotFound();
  return ScanEquipment(r[0]);
}

// Returns the normalised input completed with the generated ID and times; the other columns are
// not read back.
LabEquipment CreateLabEquipment(Store& store, const LabEquipment& in) {
  LabEquipment v = Prepared(in);
  // Only creation fills in an empty status; an update writes the status it is given.
  if (v.status.empty()) v.status = "enabled";
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO lab_equipment (name, code, subject, category, unit, remark, status, sort_order,"
      " item_kind, has_model_2d, has_model_3d, model_2d_ref, model_3d_ref, model_asset_json,"
      " specs) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14::jsonb, $15)"
      " RETURNING id, " +
          TimeColumns(""),
      v.name, v.code, v.subject, v.category, v.unit, v.remark, v.status, v.sort_order, v.item_kind,
      v.has_model_2d, v.has_model_3d, v.model_2d_ref, v.model_3d_ref, v.model_asset_json, v.specs);
  v.id = r[0].as<int64_t>();
  v.created_at = pg::Time(r[1]);
  v.updated_at = pg::Time(r[2]);
  return v;
}

// A full overwrite, not a patch: an empty field in the input replaces the stored text, so callers
// must pass the whole item.
LabEquipment UpdateLabEquipment(Store& store, int64_t id, const LabEquipment& in) {
  const LabEquipment v = Prepared(in);
  // The CTE is named q so that the shared column list works on the updated row, which saves a
  // second read. No row returned means the ID does not exist.
  pg::Result r = store.pool.Query(
      "WITH q AS (UPDATE lab_equipment SET name = $2, code = $3, subject = $4, category = $5,"
      " unit = $6, remark = $7, status = $8, sort_order = $9, item_kind = $10, has_model_2d = $11,"
      " has_model_3d = $12, model_2d_ref = $13, model_3d_ref = $14, model_asset_json = $15::jsonb,"
      " specs = $16, updated_at = now() WHERE id = $1 RETURNING *) SELECT " +
          kEquipmentColumns + " FROM q",
      id, v.name, v.code, v.subject, v.category, v.unit, v.remark, v.status, v.sort_order,
      v.item_kind, v.has_model_2d, v.has_model_3d, v.model_2d_ref, v.model_3d_ref,
      v.model_asset_json, v.specs);
  if (r.empty()) throw NotFound();
  return ScanEquipment(r[0]);
}

void DeleteLabEquipment(Store& store, int64_t id) {
  // One statement: the reference test and the delete see the same rows, and the links' foreign
  // keys refuse a delete that a link made meanwhile would orphan.
  pg::Row r = store.pool.QueryRow(
      "WITH ref AS (SELECT EXISTS (SELECT 1 FROM question_bank_equipment WHERE equipment_id = $1)"
      " OR EXISTS (SELECT 1 FROM experiment_equipment WHERE equipment_id = $1) AS used),"
      " del AS (DELETE FROM lab_equipment WHERE id = $1 AND NOT (SELECT used FROM ref)"
      " RETURNING id) SELECT (SELECT used FROM ref), (SELECT count(*) FROM del)",
      id);
  // Tested first because a referenced item also has a delete count of 0 and would otherwise be
  // reported as NotFound.
  if (r[0].as<bool>()) throw EquipmentReferenced();
  if (r[1].as<int64_t>() == 0) throw NotFound();
}

// Matches each snapshot to the catalogue by name and code, creates what is missing, and returns
// selections in snapshot order. The same name with another code counts as another item, and the
// subject plays no part in matching.
std::vector<EquipmentSelection> EnsureEquipmentFromSnapshots(
    Store& store, const std::vector<EquipmentSnapshot>& snapshots) {
  std::vector<EquipmentSelection> out;
  if (snapshots.empty()) return out;
  // Ignores case and outer spaces: " Beaker " with code "B1" gives "beaker|b1".
  auto key = [](const std::string& name, const std::string& code) {
    return text::ToLower(text::TrimSpace(name)) + "|" + text::ToLower(text::TrimSpace(code));
  };
  std::unordered_map<std::string, int64_t> known;
  // If several catalogue rows share a key, the last one in list order wins, as each assignment
  // overwrites the one before.
  for (const LabEquipment& row : ListLabEquipment(store, {}))
    known[key(row.name, row.code)] = row.id;
  int p = 0;
  for (const EquipmentSnapshot& s : snapshots) {
    // Counts skipped snapshots too, so a default order reflects the position in the input: after a
    // blank second entry, the third still gets 3.
    ++p;
    if (text::TrimSpace(s.name).empty()) continue;
    const std::string k = key(s.name, s.code);
    auto it = known.find(k);
    int64_t id;
    if (it != known.end()) {
      id = it->second;
    } else {
      LabEquipment row;
      row.name = s.name;
      row.code = s.code;
      row.subject = s.subject;
      row.category = s.category;
      row.unit = s.unit;
      row.status = "enabled";
      row.sort_order = p;
      id = CreateLabEquipment(store, row).id;
      // Remembered at once, so a later snapshot with the same key reuses this row instead of
      // creating a duplicate.
      known[k] = id;
    }
    // A quantity of 0 or less becomes 1, and an order of 0 becomes the position. Repeated
    // snapshots yield repeated IDs here; NormalizeEquipmentSelections later keeps the first.
    out.push_back({id, s.quantity > 0 ? s.quantity : 1, s.sort_order != 0 ? s.sort_order : p});
  }
  return out;
}

std::vector<EquipmentLink> ListExperimentEquipment(Store& store, int64_t experiment_id) {
  return ListEquipmentLinks(store, kExperimentLinks, experiment_id);
}

// Reads through the caller's transaction, so it sees that transaction's own changes and runs under
// the locks it holds.
std::vector<EquipmentLink> ListExperimentEquipment(pg::Tx& tx, int64_t experiment_id) {
  return ScanLinks(pg::Exec(tx, kExperimentLinks, experiment_id));
}

std::vector<EquipmentLink> ListQuestionBankEquipment(Store& store, int64_t bank_id) {
  return ListEquipmentLinks(store, kBankLinks, bank_id);
}

// Drops IDs that are not positive and repeats after the first, and fills in defaults. As (ID,
// quantity, order), the input (5,0,0), (5,3,0), (8,2,0) becomes (5,1,1), (8,2,3): the dropped
// entry still uses up position 2.
std::vector<EquipmentSelection> NormalizeEquipmentSelections(
    const std::vector<EquipmentSelection>& in) {
  std::vector<EquipmentSelection> out;
  std::set<int64_t> seen;
  int p = 0;
  for (const EquipmentSelection& s : in) {
    ++p;
    if (s.equipment_id <= 0 || !seen.insert(s.equipment_id).second) continue;
    out.push_back({s.equipment_id, std::max(s.quantity, 1), s.sort_order == 0 ? p : s.sort_order});
  }
  return out;
}

// Neither locks nor checks the experiment; the caller must have done so in the same transaction.
void WriteExperimentEquipment(pg::Tx& tx, int64_t experiment_id,
                              const std::vector<EquipmentSelection>& items) {
  WriteLinks(tx, "experiment_equipment", "experiment_id", experiment_id, items);
}

void ReplaceExperimentEquipment(Store& store, int64_t experiment_id,
                                const std::vector<EquipmentSelection>& items) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Must come before the write, in the same transaction, so the check still holds when the links
    // change.
    experiments_internal::LockDraft(tx, experiment_id);
    WriteExperimentEquipment(tx, experiment_id, items);
  });
}

void ReplaceExperimentEquipmentForImport(Store& store, int64_t experiment_id,
                                         const std::vector<EquipmentSelection>& items) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Unlike ReplaceExperimentEquipment, an import checks only that the experiment exists, not its
    // state. The row lock still makes two concurrent replacements run one after the other.
    pg::Result r =
        pg::Exec(tx, "SELECT 1 FROM experiments WHERE id = $1 FOR UPDATE", experiment_id);
    if (r.empty()) throw NotFound();
    WriteExperimentEquipment(tx, experiment_id, items);
  });
}

void ReplaceQuestionBankEquipment(Store& store, int64_t bank_id,
                                  const std::vector<EquipmentSelection>& items) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Locking before the delete stops two replacements of one bank from mixing their rows.
    LockEditableBank(tx, bank_id);
    WriteLinks(tx, "question_bank_equipment", "bank_id", bank_id, items);
  });
}

// Adds the experiment's items the bank does not have yet and leaves the bank's own entries in
// charge. If the bank has item 3 (quantity 2, order 4) and the experiment has items 3 (quantity 5)
// and 9 (quantity 1), item 3 keeps quantity 2 and order 4, and item 9 is added with order 5.
void ImportQuestionBankEquipmentFromExperiment(Store& store, int64_t bank_id,
                                               int64_t experiment_id) {
  store.pool.WithTx([&](pg::Work& tx) {
    LockEditableBank(tx, bank_id);
    // Both lists are read under the bank's lock, so a concurrent replace cannot slip between.
    const std::vector<EquipmentLink> from = ListExperimentEquipment(tx, experiment_id);
    const std::vector<EquipmentLink> have = ScanLinks(pg::Exec(tx, kBankLinks, bank_id));
    std::vector<EquipmentSelection> merged;
    std::set<int64_t> present;
    int top = 0;
    for (const EquipmentLink& l : have) {
      // The bank's present links must go into the merged list because WriteLinks deletes them all
      // before inserting.
      merged.push_back({l.equipment_id, l.quantity, l.sort_order});
      present.insert(l.equipment_id);
      top = std::max(top, l.sort_order);
    }
    for (const EquipmentLink& l : from) {
      // The insert both tests and records the ID, so an item already in the bank is skipped.
      if (!present.insert(l.equipment_id).second) continue;
      // New items are numbered on from the bank's highest order, which puts them after its own
      // items in the experiment's sequence.
      merged.push_back({l.equipment_id, l.quantity, ++top});
    }
    WriteLinks(tx, "question_bank_equipment", "bank_id", bank_id, merged);
  });
}

}  // namespace orvella::repository
