/*
 * Keeps the levels below a textbook: chapters, the sections and knowledge points inside them, and
 * the experiments linked to a point. Select builders and scan functions are paired by column
 * position, and the lists, the gets and the tree share them. A create or update cleans its input,
 * runs one write and returns the row through the get. Experiment links are replaced as a whole
 * set, after the point has been read to check its rules. The tree reads the three levels of one
 * textbook and joins them in memory by ID.
 */
#include "internal/repository/curriculum/curriculum_catalog.h"

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Chapter columns in the order ScanUnit reads them.
std::string UnitSelect() {
  // This select has no placeholder of its own, so callers number theirs from $1. content_json is
  // cast to text so that NULLIF can compare it with ''; a NULL ends as '{}' too, which lets
  // ScanUnit read a plain string.
  return "SELECT u.id, u.textbook_id, u.code, u.seq, u.title, u.summary,"
         " COALESCE(NULLIF(u.content_json::text, ''), '{}'), u.sort_order, u.enabled, " +
         pg::Micros("u.created_at") + ", " + pg::Micros("u.updated_at") +
         " FROM curriculum_units u";
}

// Reads by position, so a column moved in UnitSelect needs its index moved here as well.
CurriculumUnit ScanUnit(const pg::Row& r) {
  CurriculumUnit u;
  u.id = r[0].as<int64_t>();
  u.textbook_id = r[1].as<int64_t>();
  u.code = r[2].as<std::string>();
  u.seq = r[3].as<int>();
  u.title = r[4].as<std::string>();
  u.summary = r[5].as<std::string>();
  u.content_json = r[6].as<std::string>();
  u.sort_order = r[7].as<int>();
  u.enabled = r[8].as<bool>();
  u.created_at = pg::Time(r[9]);
  u.updated_at = pg::Time(r[10]);
  return u;
}

// Section columns in the order ScanSection reads them. Callers append a JOIN or a WHERE straight
// after the alias s, so the text must end with the FROM clause.
std::string SectionSelect() {
  return "SELECT s.id, s.chapter_id, s.code, s.seq, s.title, s.summary, s.sort_order,"
         " s.enabled, " +
         pg::Micros("s.created_at") + ", " + pg::Micros("s.updated_at") +
         " FROM curriculum_sections s";
}

// Sections have no content column, so from index 6 on the positions differ from those in ScanUnit.
CurriculumSection ScanSection(const pg::Row& r) {
  CurriculumSection s;
  s.id = r[0].as<int64_t>();
  s.chapter_id = r[1].as<int64_t>();
  s.code = r[2].as<std::string>();
  s.seq = r[3].as<int>();
  s.title = r[4].as<std::string>();
  s.summary = r[5].as<std::string>();
  s.sort_order = r[6].as<int>();
  s.enabled = r[7].as<bool>();
  s.created_at = pg::Time(r[8]);
  s.updated_at = pg::Time(r[9]);
  return s;
}

// The experiment count is a subquery because a plain join would repeat the point once per link. It
// counts link rows without looking at the experiments themselves.
std::string KnowledgePointSelect() {
  return "SELECT k.id, k.chapter_id, k.section_id, k.code, k.title, k.seq, k.summary,"
         " k.experiment_bindable, k.sort_order, k.enabled,"
         " (SELECT count(*) FROM curriculum_kp_experiments x WHERE x.knowledge_point_id = k.id), " +
         pg::Micros("k.created_at") + ", " + pg::Micros("k.updated_at") +
         " FROM curriculum_knowledge_points k";
}

// section_id may be NULL and is read as an optional; a point without a section hangs directly on
// its chapter.
CurriculumKnowledgePoint ScanKnowledgePoint(const pg::Row& r) {
  CurriculumKnowledgePoint k;
  k.id = r[0].as<int64_t>();
  k.chapter_id = r[1].as<int64_t>();
  k.section_id = pg::OptInt(r[2]);
  k.code = r[3].as<std::string>();
  k.title = r[4].as<std::string>();
  k.seq = r[5].as<int>();
  k.summary = r[6].as<std::string>();
  k.experiment_bindable = r[7].as<bool>();
  k.sort_order = r[8].as<int>();
  k.enabled = r[9].as<bool>();
  k.experiment_count = r[10].as<int64_t>();
  k.created_at = pg::Time(r[11]);
  k.updated_at = pg::Time(r[12]);
  return k;
}

// The caller names T while Scan is deduced, so both a function such as ScanUnit and the lambda in
// ListCurriculumKPExperiments fit.
template <class T, class Scan>
std::vector<T> ScanAll(const pg::Result& rows, Scan scan) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(scan(r));
  return out;
}

// Edits the caller's fields in place. It has to run before the checks for empty fields, so that
// blanks count as missing.
void TrimCodeTitleSummary(std::string& code, std::string& title, std::string& summary) {
  code = text::TrimSpace(code);
  title = text::TrimSpace(title);
  summary = text::TrimSpace(summary);
}

// A PostgreSQL bigint array literal of the IDs, bound as $n::bigint[].
std::string BigintArray(const std::vector<int64_t>& ids) {
  // IDs 7 and 9 give "{7,9}"; no IDs give "{}", the literal of an empty array.
  std::string out = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

// The leading space separates this from the condition it is appended to. The names need no alias
// because all three selects return columns so named. seq and then the unique id settle equal sort
// orders, which keeps the list order stable.
constexpr const char* kOrder = " ORDER BY sort_order, seq, id";

}  // namespace

// The first failing check decides the text: a chapter with neither textbook nor title reports
// "textbook_id required".
void NormalizeUnitInput(CurriculumUnitInput& in, bool require_code) {
  TrimCodeTitleSummary(in.code, in.title, in.summary);
  if (in.textbook_id <= 0) throw CatalogRefused("textbook_id required");
  if (require_code && in.code.empty()) throw CatalogRefused("code required");
  if (in.title.empty()) throw CatalogRefused("title required");
  // content_json is not trimmed, so a text of blanks is not empty and is refused. The default
  // matters for the write, where an empty text would fail the ::json cast.
  if (in.content_json.empty()) {
    in.content_json = "{}";
  } else if (!nlohmann::json::accept(in.content_json)) {
    throw CatalogRefused("content_json invalid");
  }
}

// An unknown textbook gives an empty list, not NotFound.
std::vector<CurriculumUnit> ListCurriculumUnits(Store& store, int64_t textbook_id,
                                                bool include_disabled) {
  return ScanAll<CurriculumUnit>(
      store.pool.Query(UnitSelect() + " WHERE u.textbook_id = $1 AND ($2 OR u.enabled)" + kOrder,
                       textbook_id, include_disabled),
      ScanUnit);
}

CurriculumUnit GetCurriculumUnit(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(UnitSelect() + " WHERE u.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanUnit(rows[0]);
}

CurriculumUnit CreateCurriculumUnit(Store& store, CurriculumUnitInput in) {
  NormalizeUnitInput(in, true);
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO curriculum_units (textbook_id, code, seq, title, summary, content_json,"
      " sort_order, enabled) VALUES ($1, $2, $3, $4, $5, $6::json, $7, $8) RETURNING id",
      in.textbook_id, in.code, in.seq, in.title, in.summary, in.content_json, in.sort_order,
      in.enabled);
  // Read back so that the reply carries the ID, the times and the content as the database returns
  // them.
  return GetCurriculumUnit(store, r[0].as<int64_t>());
}

CurriculumUnit UpdateCurriculumUnit(Store& store, int64_t id, CurriculumUnitInput in) {
  // The stored row is read first because the next two steps take values from it. A missing chapter
  // already ends here with NotFound; the check after the update covers a row deleted in between.
  CurriculumUnit current = GetCurriculumUnit(store, id);
  // A chapter stays in its textbook: the input's textbook_id is replaced by the stored one, which
  // is then what NormalizeUnitInput checks.
  in.textbook_id = current.textbook_id;
  // A blank code keeps the stored one. This has to happen before the update, which writes the code
  // exactly as bound.
  if (text::TrimSpace(in.code).empty()) in.code = current.code;
  NormalizeUnitInput(in, false);
  uint64_t changed = store.pool.Exec(
      "UPDATE curriculum_units SET code = $2, seq = $3, title = $4, summary = $5,"
      " content_json = $6::json, sort_order = $7, enabled = $8, updated_at = now()"
      " WHERE id = $1",
      id, in.code, in.seq, in.title, in.summary, in.content_json, in.sort_order, in.enabled);
  if (changed == 0) throw CatalogNotFound("unit not found: " + std::to_string(id));
  return GetCurriculumUnit(store, id);
}

void DeleteCurriculumUnit(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM curriculum_units WHERE id = $1", id) == 0) throw NotFound();
}

std::vector<CurriculumSection> ListCurriculumSections(Store& store, int64_t chapter_id,
                                                      bool include_disabled) {
  return ScanAll<CurriculumSection>(
      store.pool.Query(SectionSelect() + " WHERE s.chapter_id = $1 AND ($2 OR s.enabled)" + kOrder,
                       chapter_id, include_disabled),
      ScanSection);
}

CurriculumSection GetCurriculumSection(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(SectionSelect() + " WHERE s.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanSection(rows[0]);
}

CurriculumSection CreateCurriculumSection(Store& store, CurriculumSectionInput in) {
  TrimCodeTitleSummary(in.code, in.title, in.summary);
  // One text covers all three fields, so it does not tell which of them was missing.
  if (in.chapter_id <= 0 || in.code.empty() || in.title.empty()) {
    throw CatalogRefused("chapter_id, code, title required");
  }
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO curriculum_sections (chapter_id, code, seq, title, summary, sort_order,"
      " enabled) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
      in.chapter_id, in.code, in.seq, in.title, in.summary, in.sort_order, in.enabled);
  return GetCurriculumSection(store, r[0].as<int64_t>());
}

CurriculumSection UpdateCurriculumSection(Store& store, int64_t id, CurriculumSectionInput in) {
  TrimCodeTitleSummary(in.code, in.title, in.summary);
  if (in.title.empty()) throw CatalogRefused("title required");
  // NULLIF turns an empty code into NULL and COALESCE then takes the stored one: on a section
  // coded "A1", "" keeps "A1" and "B2" replaces it. This needs no read beforehand, unlike
  // UpdateCurriculumUnit. chapter_id is not in the SET list, so the input's value is ignored.
  uint64_t changed = store.pool.Exec(
      "UPDATE curriculum_sections SET code = COALESCE(NULLIF($2, ''), code), seq = $3,"
      " title = $4, summary = $5, sort_order = $6, enabled = $7, updated_at = now()"
      " WHERE id = $1",
      id, in.code, in.seq, in.title, in.summary, in.sort_order, in.enabled);
  if (changed == 0) throw NotFound();
  return GetCurriculumSection(store, id);
}

void DeleteCurriculumSection(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM curriculum_sections WHERE id = $1", id) == 0) throw NotFound();
}

std::vector<CurriculumKnowledgePoint> ListCurriculumKnowledgePoints(
    Store& store, int64_t chapter_id, std::optional<int64_t> section_id, bool include_disabled) {
  // A NULL $3 switches the section filter off and lists points without a section too; a given
  // section leaves those out. The casts state the type of $3, which IS NULL alone would not
  // settle.
  return ScanAll<CurriculumKnowledgePoint>(
      store.pool.Query(KnowledgePointSelect() +
                           " WHERE k.chapter_id = $1 AND ($2 OR k.enabled)"
                           " AND ($3::bigint IS NULL OR k.section_id = $3::bigint)" +
                           kOrder,
                       chapter_id, include_disabled, section_id),
      ScanKnowledgePoint);
}

CurriculumKnowledgePoint GetCurriculumKnowledgePoint(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(KnowledgePointSelect() + " WHERE k.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanKnowledgePoint(rows[0]);
}

CurriculumKnowledgePoint CreateCurriculumKnowledgePoint(Store& store,
                                                        CurriculumKnowledgePointInput in) {
  TrimCodeTitleSummary(in.code, in.title, in.summary);
  if (in.chapter_id <= 0 || in.code.empty() || in.title.empty()) {
    throw CatalogRefused("chapter_id, code, title required");
  }
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO curriculum_knowledge_points (chapter_id, section_id, code, title, seq,"
      " summary, experiment_bindable, sort_order, enabled)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
      in.chapter_id, in.section_id, in.code, in.title, in.seq, in.summary, in.experiment_bindable,
      in.sort_order, in.enabled);
  return GetCurriculumKnowledgePoint(store, r[0].as<int64_t>());
}

CurriculumKnowledgePoint UpdateCurriculumKnowledgePoint(Store& store, int64_t id,
                                                        CurriculumKnowledgePointInput in) {
  TrimCodeTitleSummary(in.code, in.title, in.summary);
  if (in.title.empty()) throw CatalogRefused("title required");
  // An empty code keeps the stored one, but section_id has no such fallback: an input without a
  // section clears it, and the point then belongs to its chapter alone. The chapter itself is not
  // written.
  uint64_t changed = store.pool.Exec(
      "UPDATE curriculum_knowledge_points SET section_id = $2, code = COALESCE(NULLIF($3, ''),"
      " code), title = $4, seq = $5, summary = $6, experiment_bindable = $7, sort_order = $8,"
      " enabled = $9, updated_at = now() WHERE id = $1",
      id, in.section_id, in.code, in.title, in.seq, in.summary, in.experiment_bindable,
      in.sort_order, in.enabled);
  if (changed == 0) throw NotFound();
  return GetCurriculumKnowledgePoint(store, id);
}

void DeleteCurriculumKnowledgePoint(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM curriculum_knowledge_points WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

std::vector<CurriculumKPExperiment> ListCurriculumKPExperiments(Store& store,
                                                                int64_t knowledge_point_id) {
  // The inner join fetches the experiment's name and subject, and a link without a matching
  // experiment row is left out. An unknown point gives an empty list.
  pg::Result rows = store.pool.Query(
      "SELECT x.id, x.knowledge_point_id, x.experiment_id, x.sort_order, e.name, e.subject, " +
          pg::Micros("x.created_at") +
          " FROM curriculum_kp_experiments x JOIN experiments e ON e.id = x.experiment_id"
          " WHERE x.knowledge_point_id = $1 ORDER BY x.sort_order, x.id",
      knowledge_point_id);
  return ScanAll<CurriculumKPExperiment>(rows, [](const pg::Row& r) {
    CurriculumKPExperiment l;
    l.id = r[0].as<int64_t>();
    l.knowledge_point_id = r[1].as<int64_t>();
    l.experiment_id = r[2].as<int64_t>();
    l.sort_order = r[3].as<int>();
    l.experiment_name = r[4].as<std::string>();
    l.experiment_subject = r[5].as<std::string>();
    l.created_at = pg::Time(r[6]);
    return l;
  });
}

void SetCurriculumKPExperiments(Store& store, int64_t knowledge_point_id,
                                const std::vector<int64_t>& experiment_ids) {
  // Read first for two reasons: an unknown point ends in NotFound before anything is written, and
  // the bindable flag is needed below.
  CurriculumKnowledgePoint kp = GetCurriculumKnowledgePoint(store, knowledge_point_id);
  if (experiment_ids.size() > kMaxKnowledgePointExperiments) {
    // The text spells out the limit, so it must change together with
    // kMaxKnowledgePointExperiments.
    throw CatalogRuleBroken("at most 4 experiments per knowledge point");
  }
  // An empty list passes even when the point is not bindable, so its links can still be cleared.
  if (!experiment_ids.empty() && !kp.experiment_bindable) {
    throw CatalogRuleBroken("this knowledge point is not experiment_bindable");
  }
  // Checked before the transaction: a refused ID changes nothing, as a rollback would.
  for (size_t i = 0; i < experiment_ids.size(); ++i) {
    if (experiment_ids[i] <= 0) {
      // The position counts from 0: for the IDs 5, 0 the text ends in "at 1".
      throw CatalogRefused("invalid experiment_id at " + std::to_string(i));
    }
  }
  // The delete and the insert share one transaction, so other readers do not see the point
  // stripped of its links in between.
  store.pool.WithTx([&](pg::Work& tx) {
    pg::Exec(tx, "DELETE FROM curriculum_kp_experiments WHERE knowledge_point_id = $1",
             knowledge_point_id);
    // Leaves only the callback; with no new IDs the delete is the whole change.
    if (experiment_ids.empty()) return;
    // WITH ORDINALITY numbers the array elements from 1, so the caller's order becomes the sort
    // order: IDs 7, 9 are stored with 10 and 20. ListCurriculumKPExperiments returns them in that
    // order.
    pg::Exec(tx,
             "INSERT INTO curriculum_kp_experiments (knowledge_point_id, experiment_id,"
             " sort_order) SELECT $1, t.e, 10 * t.o FROM unnest($2::bigint[])"
             " WITH ORDINALITY AS t(e, o)",
             knowledge_point_id, BigintArray(experiment_ids));
  });
}

// Disabled entries are included, each node carrying its flag, and a textbook without chapters
// gives an empty tree. The order within each level comes from the SQL, so the loops below must
// keep the order of the rows.
std::vector<CurriculumCatalogNode> GetCurriculumTextbookTree(Store& store, int64_t textbook_id) {
  // The three reads travel together.
  pg::Pending chapters_q = store.pool.Send(
      UnitSelect() + " WHERE u.textbook_id = $1 ORDER BY u.sort_order, u.seq, u.id", textbook_id);
  pg::Pending sections_q =
      store.pool.Send(SectionSelect() +
                          " JOIN curriculum_units u ON u.id = s.chapter_id WHERE u.textbook_id = $1"
                          " ORDER BY s.sort_order, s.seq, s.id",
                      textbook_id);
  pg::Pending points_q =
      store.pool.Send(KnowledgePointSelect() +
                          " JOIN curriculum_units u ON u.id = k.chapter_id WHERE u.textbook_id = $1"
                          " ORDER BY k.sort_order, k.seq, k.id",
                      textbook_id);
  std::vector<CurriculumUnit> chapters = ScanAll<CurriculumUnit>(chapters_q.Get(), ScanUnit);
  std::vector<CurriculumSection> sections =
      ScanAll<CurriculumSection>(sections_q.Get(), ScanSection);
  std::vector<CurriculumKnowledgePoint> points =
      ScanAll<CurriculumKnowledgePoint>(points_q.Get(), ScanKnowledgePoint);

  std::vector<CurriculumCatalogNode> out;
  out.reserve(chapters.size());
  std::unordered_map<int64_t, size_t> chapter_at;  // chapter ID → index in out
  for (const CurriculumUnit& u : chapters) {
    // The size before the push is the index the new node gets. Indexes are kept rather than
    // pointers, which a growing vector could invalidate.
    chapter_at[u.id] = out.size();
    out.push_back({.type = "chapter",
                   .id = u.id,
                   .code = u.code,
                   .title = u.title,
                   .seq = u.seq,
                   .enabled = u.enabled,
                   .summary = u.summary});
  }
  // Section nodes in list order; a section is known by its chapter and its place there.
  std::unordered_map<int64_t, std::pair<size_t, size_t>> section_at;
  for (const CurriculumSection& s : sections) {
    auto c = chapter_at.find(s.chapter_id);
    // The reads are separate statements, so a section may name a chapter that the first one did
    // not return; it is skipped.
    if (c == chapter_at.end()) continue;
    auto& children = out[c->second].children;
    // Recorded before the push, while size() is still the index of the coming node. The second
    // section of the first chapter gets {0, 1}.
    section_at[s.id] = {c->second, children.size()};
    children.push_back({.type = "section",
                        .id = s.id,
                        .code = s.code,
                        .title = s.title,
                        .seq = s.seq,
                        .enabled = s.enabled});
  }
  // Knowledge points under their section when it belongs to their own chapter, else after the
  // chapter's sections, each group in list order.
  std::vector<std::vector<CurriculumCatalogNode>> loose(out.size());
  for (const CurriculumKnowledgePoint& k : points) {
    auto c = chapter_at.find(k.chapter_id);
    if (c == chapter_at.end()) continue;
    CurriculumCatalogNode node{.type = "knowledge_point",
                               .id = k.id,
                               .code = k.code,
                               .title = k.title,
                               .seq = k.seq,
                               .enabled = k.enabled,
                               .experiment_bindable = k.experiment_bindable,
                               .experiment_count = k.experiment_count};
    // A point without a section, or with one not placed above, ends up at end() and goes to the
    // loose group.
    auto s = k.section_id ? section_at.find(*k.section_id) : section_at.end();
    // The chapters must agree as well. A point of chapter 0 whose section sits at {1, 0} fails the
    // test and is listed directly under chapter 0, so it stays in its own chapter.
    if (s != section_at.end() && s->second.first == c->second) {
      out[s->second.first].children[s->second.second].children.push_back(std::move(node));
    } else {
      loose[c->second].push_back(std::move(node));
    }
  }
  // Runs after all points are sorted out; the loose ones are appended behind the sections already
  // in children. `loose` has one entry per chapter, at the same index as in `out`.
  for (size_t i = 0; i < out.size(); ++i) {
    for (CurriculumCatalogNode& n : loose[i]) out[i].children.push_back(std::move(n));
  }
  return out;
}

}  // namespace orvella::repository
