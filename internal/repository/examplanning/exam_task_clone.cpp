/*
 * Duplicates an exam task with its planning data into a new "draft", "local" task and returns the
 * copy. CloneExamTask reads the source, then in one transaction inserts the task row, its groups,
 * slots, candidates and staff, and sets the status that fits what was there. The group and slot
 * steps return maps of old to new IDs, which later steps join on, so groups must come before slots
 * and slots before candidates. Papers, draw staff and seat plans follow after the commit, each on
 * its own, so that a failure there cannot undo the copy.
 */
#include "internal/repository/examplanning/exam_task_clone.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/examplanning/internal.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using examplanning::MicrosOf;
using examplanning::TimeParam;

// Old IDs to new IDs, bound as two parallel bigint arrays.
struct IDMap {
  // IDs stay text because they are only put back into array literals. Position i of one list
  // belongs to position i of the other: groups 7 and 9 copied as 40 and 41 give from {7, 9} and to
  // {40, 41}, which unnest turns back into pairs.
  std::vector<std::string> from;
  std::vector<std::string> to;
};

// Expects the old ID in column 0 and the new one in column 1. No rows give two empty lists, and a
// join on that map then matches nothing.
IDMap ReadMap(const pg::Result& rows) {
  IDMap m;
  for (const auto& r : rows) {
    m.from.push_back(r[0].as<std::string>());
    m.to.push_back(r[1].as<std::string>());
  }
  return m;
}

// The group map of the statements below as the CTE "gm" (old_id, new_id) over $3 and $4.
constexpr char kGroupMapCTE[] =
    "gm AS (SELECT * FROM unnest($3::bigint[], $4::bigint[]) AS m(old_id, new_id))";

// Copies the source's groups ($1) into the new task ($2), in the groups' order; the map of IDs.
IDMap CopyGroups(pg::Tx& tx, int64_t source_id, int64_t copy_id) {
  // The new IDs are drawn in src, before the insert, because RETURNING on the insert could not
  // give back the source row's ID. src is read twice but evaluated once, so the insert and the
  // returned map see the same IDs. The insert runs although the final SELECT does not read it, as
  // PostgreSQL completes every data-modifying CTE.
  return ReadMap(pg::Exec(
      tx,
      "WITH src AS (SELECT nextval(pg_get_serial_sequence('exam_groups', 'id')) AS new_id, o.*"
      "   FROM (SELECT * FROM exam_groups WHERE exam_task_id = $1 ORDER BY sort_order, id) o),"
      " ins AS (INSERT INTO exam_groups (id, exam_task_id, name, grade, class_name, lab_id,"
      "   paper_subject, plan_start_at, plan_end_at, student_count, sort_order, remark)"
      "   SELECT new_id, $2, name, grade, class_name, lab_id, paper_subject, plan_start_at,"
      "   plan_end_at, student_count, sort_order, remark FROM src ORDER BY new_id)"
      " SELECT id, new_id FROM src",
      source_id, copy_id));
}

// Copies the slots of the copied groups as planned slots without sessions; the map of IDs.
IDMap CopySlots(pg::Tx& tx, int64_t source_id, int64_t copy_id, const IDMap& groups) {
  // The inner join on gm gives each slot its new group and leaves out slots without a mapped
  // group. IDs are drawn in the old ID order, so the copies keep the slots' sequence.
  return ReadMap(pg::Exec(
      tx,
      std::string("WITH ") + kGroupMapCTE +
          ", src AS (SELECT nextval(pg_get_serial_sequence('exam_slots', 'id')) AS new_id, o.*"
          "   FROM (SELECT s.id, gm.new_id AS group_id, s.slot_no, s.title, s.scheduled_start_at"
          "     FROM exam_slots s JOIN gm ON gm.old_id = s.exam_group_id"
          "     WHERE s.exam_task_id = $1 ORDER BY s.id) o),"
          " ins AS (INSERT INTO exam_slots (id, exam_task_id, exam_group_id, slot_no, title,"
          "   scheduled_start_at, status) SELECT new_id, $2, group_id, slot_no, title,"
          "   scheduled_start_at, 'planned' FROM src ORDER BY new_id)"
          " SELECT id, new_id FROM src",
      source_id, copy_id, pg::ArrayLiteral(groups.from), pg::ArrayLiteral(groups.to)));
}

// Copies the source's candidates. The left joins on both maps keep a candidate without a group or
// slot, with NULL in its place; an inner join would lose them. Columns not listed in the insert
// take the table's defaults.
void CopyCandidates(pg::Tx& tx, int64_t source_id, int64_t copy_id, const IDMap& groups,
                    const IDMap& slots) {
  // Rows go in by group order, then seat. A candidate without a group counts as sort order 999, so
  // it comes after groups 1 and 2 but before a group with sort order 1000.
  pg::Exec(tx,
           std::string("WITH ") + kGroupMapCTE +
               ", sm AS (SELECT * FROM unnest($5::bigint[], $6::bigint[]) AS m(old_id, new_id))"
               " INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id,"
               " student_no, name, grade, class_name, seat_no, draw_order, exam_subject,"
               " question_bank_id, exam_site_name, home_school_name, id_card_no, registration_no,"
               " admission_ticket_no, student_record_no, gender, ethnicity, remark,"
               " photo_object_key)"
               " SELECT $2, gm.new_id, sm.new_id, c.student_no, c.name, c.grade, c.class_name,"
               " c.seat_no, c.draw_order, c.exam_subject, c.question_bank_id, c.exam_site_name,"
               " c.home_school_name, c.id_card_no, c.registration_no, c.admission_ticket_no,"
               " c.student_record_no, c.gender, c.ethnicity, c.remark, c.photo_object_key"
               " FROM exam_candidates c LEFT JOIN exam_groups g ON g.id = c.exam_group_id"
               " LEFT JOIN gm ON gm.old_id = c.exam_group_id"
               " LEFT JOIN sm ON sm.old_id = c.exam_slot_id WHERE c.exam_task_id = $1"
               " ORDER BY COALESCE(g.sort_order, 999), c.exam_group_id, c.seat_no, c.student_no,"
               " c.id",
           source_id, copy_id, pg::ArrayLiteral(groups.from), pg::ArrayLiteral(groups.to),
           pg::ArrayLiteral(slots.from), pg::ArrayLiteral(slots.to));
}

// Proctors of the copied groups, and graders of the copied groups or of the whole task.
void CopyGroupStaff(pg::Tx& tx, int64_t source_id, int64_t copy_id, const IDMap& groups) {
  const std::string from = pg::ArrayLiteral(groups.from), to = pg::ArrayLiteral(groups.to);
  // A row that meets a unique constraint is skipped, since an error here would roll back the whole
  // copy.
  pg::Exec(tx,
           std::string("WITH ") + kGroupMapCTE +
               " INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id, role)"
               " SELECT $2, gm.new_id, p.user_id, p.role FROM exam_group_proctors p"
               " JOIN gm ON gm.old_id = p.exam_group_id WHERE p.exam_task_id = $1 ORDER BY p.id"
               " ON CONFLICT DO NOTHING",
           source_id, copy_id, from, to);
  // The WHERE clause separates two cases that both yield a NULL group: a grader of the whole task
  // is kept, while one whose group is not in the map is dropped instead of becoming a grader of
  // the whole task. A blank role such as "  " trims to "", turns NULL and is stored as 'grader'.
  pg::Exec(tx,
           std::string("WITH ") + kGroupMapCTE +
               " INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id,"
               " grading_role) SELECT $2, gm.new_id, r.user_id,"
               " COALESCE(NULLIF(btrim(r.grading_role), ''), 'grader')"
               " FROM exam_group_graders r LEFT JOIN gm ON gm.old_id = r.exam_group_id"
               " WHERE r.exam_task_id = $1 AND (r.exam_group_id IS NULL OR gm.new_id IS NOT NULL)"
               " ORDER BY r.id ON CONFLICT DO NOTHING",
           source_id, copy_id, from, to);
}

// The copies after the commit; each failure is logged and leaves the copy without that part.
void CopyAfterCommit(Store& store, int64_t source_id, int64_t copy_id, const IDMap& groups) {
  const std::string from = pg::ArrayLiteral(groups.from), to = pg::ArrayLiteral(groups.to);
  // Runs one step and swallows its std::exception, so the steps after it still run.
  const auto best_effort = [&](const char* part, auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      log::Warn("exam task clone step failed", {{"part", part},
                                                {"source_id", source_id},
                                                {"exam_task_id", copy_id},
                                                {"error", pg::ErrorMessage(e)}});
    }
  };
  best_effort("papers", [&] {
    std::vector<ExamTaskPaperInput> papers;
    for (const ExamTaskPaper& p : ListExamTaskPapers(store, source_id)) {
      papers.push_back({p.paper_subject, p.question_bank_id, p.sort_order});
    }
    // Without papers in the source, the copy's papers are not touched at all.
    if (!papers.empty()) ReplaceExamTaskPapers(store, copy_id, papers);
  });
  best_effort("draw staff", [&] {
    store.pool.Exec(std::string("WITH ") + kGroupMapCTE +
                        " INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
                        " SELECT $2, gm.new_id, d.user_id FROM exam_group_draw_staff d"
                        " JOIN gm ON gm.old_id = d.exam_group_id WHERE d.exam_task_id = $1"
                        " ORDER BY d.id ON CONFLICT DO NOTHING",
                    source_id, copy_id, from, to);
  });
  best_effort("seat plans", [&] {
    store.pool.Exec(std::string("WITH ") + kGroupMapCTE +
                        " INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no,"
                        " question_bank_id, remark) SELECT $2, gm.new_id, sp.seat_no,"
                        " sp.question_bank_id, sp.remark FROM exam_group_seat_plans sp"
                        " JOIN gm ON gm.old_id = sp.exam_group_id WHERE sp.exam_task_id = $1"
                        " ORDER BY sp.id ON CONFLICT DO NOTHING",
                    source_id, copy_id, from, to);
  });
}

}  // namespace

// A requested name is used trimmed, without a suffix. Otherwise the source's name gets one once:
// "Physics" becomes "Physics（副本）", and copying that task again gives the same name, so names can
// repeat.
std::string ExamTaskCopyName(const std::string& requested, const std::string& source_name) {
  std::string name = text::TrimSpace(requested);
  if (!name.empty()) return name;
  name = text::TrimSpace(source_name);
  if (name.empty()) return "考务副本";
  if (name.find("副本") != std::string::npos) return name;
  return name + "（副本）";
}

// The source may be in any status and is not changed. Settings missing from the insert's column
// list, such as the grading ones, are not carried over.
ExamTask CloneExamTask(Store& store, int64_t source_id, std::optional<int64_t> acting_user,
                       const std::string& name, std::optional<TimePoint> plan_start_at,
                       std::optional<TimePoint> plan_end_at) {
  // Throws NotFound before anything is written; of this read, only the name is used later.
  const ExamTask source = GetExamTask(store, source_id);
  // The other values are copied inside the database from the row as it stands at the insert.
  // COALESCE keeps the source's plan time where the bound one is NULL.
  static const std::string insert_task =
      "INSERT INTO exam_tasks (name, subject, grade_level, experiment_id, question_bank_id,"
      " duration_minutes, remark, plan_start_at, plan_end_at, identity_auth_mode, organizer,"
      " exam_type, runtime_mode, recording_enabled, require_answer_card_upload, created_by,"
      " status, source) SELECT $2, subject, grade_level, experiment_id, question_bank_id,"
      " duration_minutes, remark, COALESCE(" +
      TimeParam(3) + ", plan_start_at), COALESCE(" + TimeParam(4) +
      ", plan_end_at), identity_auth_mode, organizer, exam_type, runtime_mode,"
      " recording_enabled, require_answer_card_upload, $5, 'draft', 'local' FROM exam_tasks"
      " WHERE id = $1 RETURNING id";
  // Declared outside the transaction because the steps after the commit need the group map too.
  IDMap groups;
  const int64_t copy_id = store.pool.WithTx([&](pg::Work& tx) {
    pg::Result task = pg::Exec(tx, insert_task, source_id, ExamTaskCopyName(name, source.name),
                               MicrosOf(plan_start_at), MicrosOf(plan_end_at), acting_user);
    if (task.empty()) throw NotFound();  // the source went away since it was read
    const int64_t id = task[0][0].as<int64_t>();
    groups = CopyGroups(tx, source_id, id);
    const IDMap slots = CopySlots(tx, source_id, id, groups);
    CopyCandidates(tx, source_id, id, groups, slots);
    CopyGroupStaff(tx, source_id, id, groups);
    // Judged by the source's rows ($1) and written to the copy ($2); the first match wins. Slots
    // give 'scheduled', groups or candidates without slots give 'grouping', and a bare task stays
    // 'draft'.
    pg::Exec(tx,
             "UPDATE exam_tasks SET status = CASE"
             " WHEN EXISTS (SELECT 1 FROM exam_slots WHERE exam_task_id = $1) THEN 'scheduled'"
             " WHEN EXISTS (SELECT 1 FROM exam_groups WHERE exam_task_id = $1)"
             "   OR EXISTS (SELECT 1 FROM exam_candidates WHERE exam_task_id = $1) THEN 'grouping'"
             " ELSE 'draft' END, updated_at = now() WHERE id = $2",
             source_id, id);
    return id;
  });
  // Reached only once the transaction has succeeded, as an exception from it leaves the function
  // first.
  CopyAfterCommit(store, source_id, copy_id, groups);
  // Read again so that the result carries the final status and the counts of the copied rows.
  return GetExamTask(store, copy_id);
}

}  // namespace orvella::repository
