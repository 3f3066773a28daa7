/*
 * Builds a user's draw posts in SQL alone, then copies the columns by position into the result
 * rows. Two shared fragments hold the rules: kPostsFrom decides which posts appear and is used by
 * both the row query and the count, so the total follows the same filter as the rows. kPostSlots
 * is correlated to the outer aliases t and ds, so it works only inside a query that also uses
 * kPostsFrom. The lateral join yields at most one open slot per post, which keeps a post from
 * appearing twice.
 */
#include "internal/repository/examday/exam_draw_desk.h"

#include <string>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The posts of $1 with their task, group, room and newest open slot (`ds`, `t`, `g`, `l`, `o`).
constexpr char kPostsFrom[] =
    " FROM exam_group_draw_staff ds"
    " JOIN exam_tasks t ON t.id = ds.exam_task_id"
    " LEFT JOIN exam_groups g ON g.id = ds.exam_group_id"
    " LEFT JOIN labs l ON l.id = g.lab_id"
    " LEFT JOIN LATERAL (SELECT s.id, s.title FROM exam_slots s WHERE s.exam_task_id = t.id"
    "   AND s.checkin_status = 'open' AND (ds.exam_group_id IS NULL"
    "   OR s.exam_group_id = ds.exam_group_id OR COALESCE(s.venue_pool, false))"
    "   ORDER BY s.id DESC LIMIT 1) o ON true"
    " WHERE ds.user_id = $1 AND t.status IN ('draft', 'grouping', 'scheduled', 'active')";

// The slots a post sees: every slot of the task for the central desk, else the group's own and
// the venue pools.
constexpr char kPostSlots[] =
    " FROM exam_slots s WHERE s.exam_task_id = t.id"
    " AND (ds.exam_group_id IS NULL OR s.exam_group_id = ds.exam_group_id"
    "      OR COALESCE(s.venue_pool, false))";

}  // namespace

PageOf<MyDrawTaskRow> ListMyDrawTasksPaged(Store& store, int64_t user_id, PageReq page) {
  page = Normalize(page);
  // The order of the selected columns is the contract with the r[0] to r[14] reads below; a column
  // added in the middle shifts the ones after it. A post without a group passes each IS NULL test
  // and so counts the whole task. In the ordering, false sorts before true, which puts such a post
  // ahead of the task's group posts.
  static const std::string kListSql =
      std::string(
          "SELECT t.id, t.name, COALESCE(ds.exam_group_id, 0),"
          " CASE WHEN ds.exam_group_id IS NULL THEN '总抽签台' ELSE g.name END,"
          " CASE WHEN ds.exam_group_id IS NULL THEN '跨场分座' ELSE COALESCE(l.name, '') END,"
          " t.status, COALESCE(t.admission_mode, 'preplanned'),"
          " COALESCE(t.runtime_mode, 'computer'),"
          " (SELECT COUNT(*) FROM exam_candidates c WHERE c.exam_task_id = t.id"
          "   AND (ds.exam_group_id IS NULL OR c.exam_group_id = ds.exam_group_id)),"
          " (SELECT COUNT(*) FROM exam_checkins k WHERE k.exam_task_id = t.id"
          "   AND k.status = 'seated'"
          "   AND (ds.exam_group_id IS NULL OR k.exam_group_id = ds.exam_group_id)),"
          " (SELECT COUNT(*) FILTER (WHERE s.checkin_status = 'closed')") +
      kPostSlots + "), (SELECT COUNT(*) FILTER (WHERE s.checkin_status = 'open')" + kPostSlots +
      "), (SELECT COUNT(*)" + kPostSlots + "), o.id, COALESCE(o.title, '')" + kPostsFrom +
      " ORDER BY t.id DESC, ds.exam_group_id IS NOT NULL, g.sort_order, g.id"
      " LIMIT $2 OFFSET $3";
  static const std::string kCountSql = std::string("SELECT COUNT(*)") + kPostsFrom;
  // An unpaged request binds a null limit, which PostgreSQL treats as no limit, so one statement
  // text serves both cases.
  const std::optional<int64_t> limit =
      page.Unpaged() ? std::nullopt : std::optional<int64_t>(page.page_size);
  // Both statements are sent before either result is awaited, so the count does not hold back the
  // rows.
  pg::Pending total = store.pool.Send(kCountSql, user_id);
  pg::Pending rows = store.pool.Send(kListSql, user_id, limit, PageOffset(page));

  PageOf<MyDrawTaskRow> out;
  for (const auto& r : rows.Get()) {
    out.items.push_back(MyDrawTaskRow{
        .exam_task_id = pg::Int(r[0]),
        .task_name = pg::Text(r[1]),
        .exam_group_id = pg::Int(r[2]),
        .group_name = pg::Text(r[3]),
        .lab_name = pg::Text(r[4]),
        .task_status = pg::Text(r[5]),
        .admission_mode = pg::Text(r[6]),
        .runtime_mode = pg::Text(r[7]),
        .candidate_count = static_cast<int>(pg::Int(r[8])),
        .seated_count = static_cast<int>(pg::Int(r[9])),
        .closed_slot_count = static_cast<int>(pg::Int(r[10])),
        .open_slot_count = static_cast<int>(pg::Int(r[11])),
        .slot_count = static_cast<int>(pg::Int(r[12])),
        .open_slot_id = pg::OptInt(r[13]),
        .open_slot_title = pg::Text(r[14]),
    });
  }
  out.total = pg::Int(total.Get()[0][0]);
  // Depends on the number of rows actually returned, so it has to follow the loop.
  const PageReq shown = ReportedPage(page, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

}  // namespace orvella::repository
