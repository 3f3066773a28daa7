/*
 * Turns the records of an exam plan into reply objects, with keys in the order they are assigned.
 * Values are copied as the record holds them; phases, labels and counts are not worked out here.
 * The dispatch summary builds its two lists through Items, which calls the ToJSON overload for the
 * element type.
 */
#include "internal/services/exams/forms/plan_json.h"

#include <nlohmann/json.hpp>

#include "internal/repository/examplanning/exam_api_reads.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::examkit {

web::ojson ToJSON(const repository::ExamGroup& g) {
  web::ojson j;
  j["id"] = g.id;
  j["exam_task_id"] = g.exam_task_id;
  j["name"] = g.name;
  j["grade"] = g.grade;
  j["class_name"] = g.class_name;
  // Only the id goes through PutOpt; lab_name is written directly, so its key is present even when
  // the name is empty.
  web::PutOpt(j, "lab_id", g.lab_id);
  j["lab_name"] = g.lab_name;
  j["paper_subject"] = g.paper_subject;
  web::PutTime(j, "plan_start_at", g.plan_start_at);
  web::PutTime(j, "plan_end_at", g.plan_end_at);
  j["student_count"] = g.student_count;
  j["sort_order"] = g.sort_order;
  j["remark"] = g.remark;
  j["has_slot"] = g.has_slot;
  j["candidate_count"] = g.candidate_count;
  // The record's own timestamps are formatted directly, while the planned times above go through
  // PutTime.
  j["created_at"] = text::FormatRFC3339(g.created_at);
  j["updated_at"] = text::FormatRFC3339(g.updated_at);
  return j;
}

// The session's id and status go through helpers, but the slot's own status, check-in status and
// phase are plain keys that every reply carries.
web::ojson ToJSON(const repository::ExamSlot& s) {
  web::ojson j;
  j["id"] = s.id;
  j["exam_task_id"] = s.exam_task_id;
  j["exam_group_id"] = s.exam_group_id;
  j["group_name"] = s.group_name;
  web::PutOpt(j, "session_id", s.session_id);
  web::PutNonEmpty(j, "session_status", s.session_status);
  j["slot_no"] = s.slot_no;
  j["title"] = s.title;
  web::PutTime(j, "scheduled_start_at", s.scheduled_start_at);
  j["status"] = s.status;
  j["checkin_status"] = s.checkin_status;
  web::PutTime(j, "checkin_opened_at", s.checkin_opened_at);
  web::PutTime(j, "checkin_closed_at", s.checkin_closed_at);
  j["venue_pool"] = s.venue_pool;
  j["checkin_count"] = s.checkin_count;
  j["slot_phase"] = s.slot_phase;
  j["slot_phase_label"] = s.slot_phase_label;
  j["created_at"] = text::FormatRFC3339(s.created_at);
  j["updated_at"] = text::FormatRFC3339(s.updated_at);
  return j;
}

web::ojson ToJSON(const repository::ExamTaskPaper& p) {
  web::ojson j;
  j["id"] = p.id;
  j["exam_task_id"] = p.exam_task_id;
  j["paper_subject"] = p.paper_subject;
  j["question_bank_id"] = p.question_bank_id;
  // The bank is identified by question_bank_id, which is written directly; its name and the paper
  // number are extras passed through PutNonEmpty.
  web::PutNonEmpty(j, "question_bank_name", p.question_bank_name);
  web::PutNonEmpty(j, "paper_no", p.paper_no);
  j["sort_order"] = p.sort_order;
  return j;
}

web::ojson ToJSON(const repository::ExamTaskDispatch& d) {
  web::ojson j;
  j["id"] = d.id;
  j["exam_task_id"] = d.exam_task_id;
  j["target_role"] = d.target_role;
  j["user_id"] = d.user_id;
  web::PutNonEmpty(j, "username", d.username);
  web::PutNonEmpty(j, "display_name", d.display_name);
  // The group's id and name go through helpers, whereas the task, role and user are written for
  // each dispatch.
  web::PutOpt(j, "exam_group_id", d.exam_group_id);
  web::PutNonEmpty(j, "group_name", d.group_name);
  j["dispatched_at"] = text::FormatRFC3339(d.dispatched_at);
  return j;
}

web::ojson ToJSON(const repository::ExamTaskDispatchSummary& s) {
  web::ojson j;
  web::PutTime(j, "dispatched_at", s.dispatched_at);
  web::PutOpt(j, "dispatched_by", s.dispatched_by);
  // Items starts from an empty array, so a task with nobody dispatched shows [] here, not null or
  // a missing key. The order of the records is kept.
  j["draw_staff"] = Items(s.draw_staff);
  j["proctors"] = Items(s.proctors);
  return j;
}

}  // namespace orvella::examkit
