/*
 * Keeps bundle rows and the link that tasks hold to them. Every bundle returned comes from one
 * shared select and one row reader; create and update write first and then read the bundle back
 * through the same path, so the caller gets the stored times and the current task count.
 * Membership lives only in the task's bundle_id, so linking, unlinking and releasing change
 * exam_tasks and never the bundle row. An update or delete that touches no row is how an unknown
 * ID is noticed.
 */
#include "internal/repository/examplanning/exam_bundle.h"

#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/internal.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using examplanning::MicrosOf;
using examplanning::TimeParam;

// The column order is a contract with ReadBundle, which reads by position, so a column added or
// moved here must change there too. The text ends after FROM so that callers can append their own
// WHERE or ORDER BY, and the task count is a subquery so that a bundle without tasks still
// appears, with 0.
const std::string& BundleSelect() {
  static const std::string sql =
      "SELECT b.id, b.name, b.organizer, " + pg::Micros("b.plan_start_at") + ", " +
      pg::Micros("b.plan_end_at") +
      ", b.remark, (SELECT count(*) FROM exam_tasks t WHERE t.bundle_id = b.id),"
      " b.created_by, " +
      pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") + " FROM exam_bundles b";
  return sql;
}

ExamBundle ReadBundle(const pg::Row& r) {
  ExamBundle b;
  b.id = r[0].as<int64_t>();
  b.name = r[1].as<std::string>();
  b.organizer = r[2].as<std::string>();
  // Plan times and creator may be null and are read as optional; the two record times are read as
  // always present.
  b.plan_start_at = pg::OptTime(r[3]);
  b.plan_end_at = pg::OptTime(r[4]);
  b.remark = r[5].as<std::string>();
  b.task_count = r[6].as<int64_t>();
  b.created_by = pg::OptInt(r[7]);
  b.created_at = pg::Time(r[8]);
  b.updated_at = pg::Time(r[9]);
  return b;
}

}  // namespace

PageOf<ExamBundle> ListExamBundlesPaged(Store& store, int page, int page_size) {
  const PageReq req = Normalize({page, page_size});
  static const std::string all = BundleSelect() + " ORDER BY b.id DESC";
  static const std::string paged = all + " LIMIT $1 OFFSET $2";
  // Counted apart from the page, so the total is right even when the requested page lies past the
  // end and has no rows.
  pg::Pending total = store.pool.Send("SELECT count(*) FROM exam_bundles");
  pg::Pending rows =
      req.Unpaged() ? store.pool.Send(all) : store.pool.Send(paged, req.page_size, PageOffset(req));
  PageOf<ExamBundle> out;
  out.total = total.Get()[0][0].as<int64_t>();
  for (const auto& r : rows.Get()) out.items.push_back(ReadBundle(r));
  // An unpaged request has no usable page numbers of its own, so what is reported is worked out
  // from the number of items returned.
  const PageReq shown = req.Unpaged() ? ReportedPage(req, out.items.size()) : req;
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

ExamBundle GetExamBundle(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(BundleSelect() + " WHERE b.id = $1", id);
  if (rows.empty()) throw NotFound();
  return ReadBundle(rows[0]);
}

ExamBundle CreateExamBundle(Store& store, const ExamBundleInput& in,
                            std::optional<int64_t> created_by) {
  static const std::string sql =
      "INSERT INTO exam_bundles (name, organizer, remark, plan_start_at, plan_end_at, created_by)"
      " VALUES ($1, $2, $3, " +
      TimeParam(4) + ", " + TimeParam(5) + ", $6) RETURNING id";
  // The argument order follows the placeholders, with the two times at 4 and 5 and the creator at
  // 6. Only the ID is taken from the insert.
  const int64_t id =
      store.pool
          .QueryRow(sql, in.name, in.organizer, in.remark, MicrosOf(in.plan_start_at),
                    MicrosOf(in.plan_end_at), created_by)[0]
          .as<int64_t>();
  return GetExamBundle(store, id);
}

ExamBundle UpdateExamBundle(Store& store, int64_t id, const ExamBundleInput& in) {
  static const std::string sql =
      "UPDATE exam_bundles SET name = $2, organizer = $3, remark = $4, plan_start_at = " +
      TimeParam(5) + ", plan_end_at = " + TimeParam(6) + ", updated_at = now() WHERE id = $1";
  // The ID is $1 here, so the times sit at 5 and 6, one place further than in the insert.
  if (store.pool.Exec(sql, id, in.name, in.organizer, in.remark, MicrosOf(in.plan_start_at),
                      MicrosOf(in.plan_end_at)) == 0) {
    throw NotFound();
  }
  return GetExamBundle(store, id);
}

void DeleteExamBundle(Store& store, int64_t id) {
  // Tasks are released first, so those in the bundle at that moment no longer name it when its row
  // goes. An ID that no task names changes nothing here, and the delete then decides whether the
  // bundle existed.
  store.pool.Exec("UPDATE exam_tasks SET bundle_id = NULL WHERE bundle_id = $1", id);
  if (store.pool.Exec("DELETE FROM exam_bundles WHERE id = $1", id) == 0) throw NotFound();
}

std::vector<ExamTask> ListExamTasksByBundle(Store& store, int64_t bundle_id) {
  static const std::string sql =
      examplanning::ExamTaskFullSelect() + " WHERE t.bundle_id = $1 ORDER BY t.subject, t.id";
  std::vector<ExamTask> out;
  for (const auto& r : store.pool.Query(sql, bundle_id)) {
    ExamTask t = examplanning::ReadExamTaskFull(r);
    // The full reader fills these four fields from the row, and they are blanked afterwards. The
    // values in this list therefore say nothing about the task's real settings; read the task
    // singly for those.
    t.omr_enabled = false;
    t.admission_mode.clear();
    t.admission_mode_locked = false;
    t.schedule_policy_json.reset();
    out.push_back(std::move(t));
  }
  return out;
}

void LinkExamTaskToBundle(Store& store, int64_t exam_task_id, int64_t bundle_id) {
  // The update matches on the task ID alone and overwrites any earlier bundle, so a repeated call
  // succeeds again.
  if (store.pool.Exec("UPDATE exam_tasks SET bundle_id = $2, updated_at = now() WHERE id = $1",
                      exam_task_id, bundle_id) == 0) {
    throw NotFound();
  }
}

void UnlinkExamTaskFromBundle(Store& store, int64_t exam_task_id) {
  // A task in no bundle still matches and counts as updated, so only a missing task throws.
  if (store.pool.Exec("UPDATE exam_tasks SET bundle_id = NULL, updated_at = now() WHERE id = $1",
                      exam_task_id) == 0) {
    throw NotFound();
  }
}

}  // namespace orvella::repository
