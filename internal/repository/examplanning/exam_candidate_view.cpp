/*
 * Builds one joined SELECT over exam_candidates and turns its rows into ExamCandidateView values.
 * ViewSelect supplies the columns and joins, ScanView reads them back by position, and the two
 * public reads append their own WHERE and ORDER BY. A missing candidate or task is thrown as
 * NotFound, while a task without matching candidates gives an empty list.
 */
#include "internal/repository/examplanning/exam_candidate_view.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The column order is a contract with ScanView, which goes by position and not by name: a column
// added here needs its read at the same place there. The {} marks are filled in order with the
// slot start, last correction, creation and update times. The LEFT joins keep a candidate that has
// no group, slot or paper, and COALESCE turns the missing names into '' and the slot number into
// 0.
std::string ViewSelect() {
  return fmt::format(
      "SELECT c.student_identity_id, c.id, c.exam_task_id, c.exam_group_id,"
      " COALESCE(g.name, ''), c.exam_slot_id, COALESCE(s.slot_no, 0), COALESCE(s.title, ''), {},"
      " c.student_no, c.name, c.grade, c.class_name, c.seat_no, c.draw_order, c.exam_subject,"
      " c.question_bank_id, COALESCE(qb.name, ''), COALESCE(qb.paper_no, ''), c.exam_site_name,"
      " c.home_school_name, c.id_card_no, c.registration_no, c.admission_ticket_no,"
      " c.student_record_no, c.gender, c.ethnicity, c.remark, c.photo_object_key, c.late_added,"
      " c.late_add_reason, c.late_added_by, c.field_corrected, c.last_correct_reason,"
      " c.last_corrected_by, {}, {}, {}"
      " FROM exam_candidates c"
      " LEFT JOIN exam_groups g ON g.id = c.exam_group_id"
      " LEFT JOIN exam_slots s ON s.id = c.exam_slot_id"
      " LEFT JOIN question_banks qb ON qb.id = c.question_bank_id",
      pg::Micros("s.scheduled_start_at"), pg::Micros("c.last_corrected_at"),
      pg::Micros("c.created_at"), pg::Micros("c.updated_at"));
}

ExamCandidateView ScanView(const pg::Row& r) {
  ExamCandidateView v;
  // Steps once per column, in separate statements, so the reads follow the select order.
  int i = 0;
  v.student_identity_id = pg::OptInt(r[i++]);
  v.id = pg::Int(r[i++]);
  v.exam_task_id = pg::Int(r[i++]);
  v.exam_group_id = pg::OptInt(r[i++]);
  v.group_name = pg::Text(r[i++]);
  v.exam_slot_id = pg::OptInt(r[i++]);
  v.exam_slot_no = static_cast<int>(pg::Int(r[i++]));
  v.exam_slot_title = pg::Text(r[i++]);
  v.slot_scheduled_start_at = pg::OptTime(r[i++]);
  for (std::string* f : {&v.student_no, &v.name, &v.grade, &v.class_name, &v.seat_no}) {
    *f = pg::Text(r[i++]);
  }
  v.draw_order = static_cast<int>(pg::Int(r[i++]));
  v.exam_subject = pg::Text(r[i++]);
  v.question_bank_id = pg::OptInt(r[i++]);
  for (std::string* f : {&v.question_bank_name, &v.paper_no, &v.exam_site_name,
                         &v.home_school_name, &v.id_card_no, &v.registration_no,
                         &v.admission_ticket_no, &v.student_record_no, &v.gender, &v.ethnicity,
                         &v.remark, &v.photo_object_key}) {
    *f = pg::Text(r[i++]);
  }
  v.late_added = pg::Bool(r[i++]);
  v.late_add_reason = pg::Text(r[i++]);
  v.late_added_by = pg::OptInt(r[i++]);
  v.field_corrected = pg::Bool(r[i++]);
  v.last_correct_reason = pg::Text(r[i++]);
  v.last_corrected_by = pg::OptInt(r[i++]);
  v.last_corrected_at = pg::OptTime(r[i++]);
  v.created_at = pg::Time(r[i++]);
  v.updated_at = pg::Time(r[i++]);
  return v;
}

}  // namespace

ExamCandidateView GetExamCandidateView(Store& store, int64_t exam_candidate_id) {
  pg::Result r = store.pool.Query(ViewSelect() + " WHERE c.id = $1", exam_candidate_id);
  if (r.empty()) throw NotFound();
  return ScanView(r[0]);
}

std::vector<ExamCandidateView> ListExamCandidateViews(Store& store, int64_t exam_task_id,
                                                      int64_t group_id) {
  // Both statements are sent before either reply is awaited. This one tells a missing task from a
  // task with no candidates, since the second returns zero rows for both.
  pg::Pending task = store.pool.Send("SELECT 1 FROM exam_tasks WHERE id = $1", exam_task_id);
  // A group_id of 0 or less switches the group filter off: 0 lists the whole task, 7 only group 7.
  // PostgreSQL sorts NULL last, so candidates without a group follow even a group whose sort order
  // is 999.
  pg::Pending rows = store.pool.Send(
      ViewSelect() +
          " WHERE c.exam_task_id = $1 AND ($2::bigint <= 0 OR c.exam_group_id = $2)"
          " ORDER BY COALESCE(g.sort_order, 999), g.id, c.seat_no, c.student_no, c.id",
      exam_task_id, group_id);
  if (task.Get().empty()) throw NotFound();
  std::vector<ExamCandidateView> out;
  for (const auto& r : rows.Get()) out.push_back(ScanView(r));
  return out;
}

}  // namespace orvella::repository
