/*
 * Reads and writes review templates, joining in the names of the experiment and the creator. Reads
 * share one SELECT and one row mapper, and create and update finish by reading the row again, so
 * callers get the stored times and joined names. Update and delete carry the creator rule in their
 * WHERE clause, so the check and the change are one statement; only when no row matched does a
 * further query decide which error to throw.
 */
#include "internal/repository/curriculum/review_template.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/query_builder.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The column order is a contract with RowToTemplate, which reads by position: ten columns here,
// then the two times at 10 and 11. The left joins keep templates that have no experiment or
// creator, and COALESCE turns their missing names into "".
std::string TemplateSelect() {
  return "SELECT t.id, t.name, t.category, t.title, t.body, t.experiment_id, COALESCE(e.name, ''),"
         " t.created_by, COALESCE(u.display_name, ''), t.sort_order, " +
         TimeColumns("t.") +
         " FROM review_templates t"
         " LEFT JOIN experiments e ON e.id = t.experiment_id"
         " LEFT JOIN users u ON u.id = t.created_by";
}

ReviewTemplate RowToTemplate(const pg::Row& r) {
  ReviewTemplate t;
  t.id = r[0].as<int64_t>();
  t.name = r[1].as<std::string>();
  t.category = r[2].as<std::string>();
  t.title = r[3].as<std::string>();
  t.body = r[4].as<std::string>();
  t.experiment_id = pg::OptInt(r[5]);
  t.experiment_name = r[6].as<std::string>();
  t.created_by = pg::OptInt(r[7]);
  t.creator_name = r[8].as<std::string>();
  t.sort_order = r[9].as<int>();
  t.created_at = pg::Time(r[10]);
  t.updated_at = pg::Time(r[11]);
  return t;
}

// After a change matched no row: NotFound when there is no template, else PermissionDenied.
[[noreturn]] void RefuseChange(Store& store, int64_t id) {
  // Runs after the failed change, so a template removed in between is reported as NotFound.
  if (store.pool.Query("SELECT 1 FROM review_templates WHERE id = $1", id).empty()) {
    throw NotFound();
  }
  throw PermissionDenied();
}

}  // namespace

ReviewTemplateListPage ListReviewTemplatesPaged(Store& store, const std::string& category,
                                                std::optional<int64_t> experiment_id,
                                                PageReq page) {
  // Starting from TRUE lets each filter be appended with AND, whether or not another came before
  // it. The filters use only the alias t, so the count below can do without the joins.
  std::string conditions = " WHERE TRUE";
  pg::Args where;
  if (!category.empty()) {
    // Add returns the number of the placeholder. With both filters the category is $1 and the
    // experiment $2; with the experiment alone, that is $1.
    conditions += " AND t.category = $" + std::to_string(where.Add(category));
  }
  if (experiment_id) {
    conditions += " AND (t.experiment_id IS NULL OR t.experiment_id = $" +
                  std::to_string(where.Add(*experiment_id)) + ")";
  }
  const PageReq req = Normalize(page);
  std::string sql = TemplateSelect() + conditions + " ORDER BY t.sort_order, t.id DESC";
  // Copied before the limit and offset are added, because the count statement has no placeholders
  // for them.
  pg::Args args = where;
  AppendLimitOffset(sql, args, req);
  // Both statements are sent before either result is awaited.
  pg::Pending count =
      store.pool.Send("SELECT count(*) FROM review_templates t" + conditions, where);
  pg::Pending rows = store.pool.Send(sql, args);

  ReviewTemplateListPage out;
  out.total = count.Get()[0][0].as<int64_t>();
  for (const auto& r : rows.Get()) out.items.push_back(RowToTemplate(r));
  const PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

std::vector<ReviewTemplate> ListReviewTemplates(Store& store, const std::string& category,
                                                std::optional<int64_t> experiment_id) {
  return ListReviewTemplatesPaged(store, category, experiment_id, PageReq{}).items;
}

ReviewTemplate GetReviewTemplate(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(TemplateSelect() + " WHERE t.id = $1", id);
  if (rows.empty()) throw NotFound();
  return RowToTemplate(rows[0]);
}

ReviewTemplate CreateReviewTemplate(Store& store, const ReviewTemplate& t) {
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO review_templates (name, category, title, body, experiment_id,"
              " created_by, sort_order) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
              t.name, t.category, t.title, t.body, t.experiment_id, t.created_by, t.sort_order)[0]
          .as<int64_t>();
  return GetReviewTemplate(store, id);
}

ReviewTemplate UpdateReviewTemplate(Store& store, int64_t id, const ReviewTemplate& t,
                                    const std::optional<CreatorCheck>& editor) {
  // The order of the Add calls fixes $1 to $7 in the text below. CreatorCondition comes last, so
  // that its own placeholders follow them.
  pg::Args args;
  args.Add(id);
  args.Add(t.name);
  args.Add(t.category);
  args.Add(t.title);
  args.Add(t.body);
  args.Add(t.experiment_id);
  args.Add(t.sort_order);
  const std::string sql =
      "UPDATE review_templates SET name = $2, category = $3, title = $4, body = $5,"
      " experiment_id = $6, sort_order = $7, updated_at = now() WHERE id = $1 AND " +
      CreatorCondition(args, editor);
  if (store.pool.Exec(sql, args) == 0) {
    RefuseChange(store, id);
  }
  return GetReviewTemplate(store, id);
}

void DeleteReviewTemplate(Store& store, int64_t id, const std::optional<CreatorCheck>& editor) {
  pg::Args args;
  args.Add(id);
  if (store.pool.Exec("DELETE FROM review_templates WHERE id = $1 AND " +
                          CreatorCondition(args, editor),
                      args) == 0) {
    RefuseChange(store, id);
  }
}

}  // namespace orvella::repository
