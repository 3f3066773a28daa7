// The exam-day changes of a task's candidates: a late addition and a correction of a candidate's
// identity fields, each with a reason and the acting user, answered with the candidate.
#include <string>

#include "internal/features/examplanning/candidates/candidate_json.h"
#include "internal/features/examplanning/candidates/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_change.h"
#include "internal/repository/examplanning/exam_task.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::candidates {
namespace {

// Runs an exam-day change and answers its refusals: conflicts with the task or its candidates
// 409, other rule refusals 400 with their texts. A missing record is the mapped 404; a storage
// failure the route's failure.
template <typename F>
void ExamDayChange(F&& change) {
  try {
    change();
  } catch (const repository::ExamCandidateChangeConflict& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamStudentNoExists& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamSeatNoAssigned& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::IDCardNoExistsInTask&) {
    throw web::HttpError(409, "同一考务内身份证号重复");
  } catch (const repository::ExamGroupNotInTask& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

// Binds the identity texts and the reason both changes take; the name and the reason are required.
void BindDayTexts(web::Binder& b, repository::ExamCandidateImportRow& t, std::string& reason) {
  b.Text("student_no", t.student_no);
  b.Text("name", t.name).Required();
  b.Text("grade", t.grade);
  b.Text("class_name", t.class_name);
  b.Text("home_school_name", t.home_school_name);
  b.Text("id_card_no", t.id_card_no);
  b.Text("registration_no", t.registration_no);
  b.Text("admission_ticket_no", t.admission_ticket_no);
  b.Text("student_record_no", t.student_record_no);
  b.Text("gender", t.gender);
  b.Text("ethnicity", t.ethnicity);
  b.Text("reason", reason).Required();
}

}  // namespace

void Handler::LateAddCandidate(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::LateExamCandidateInput in;
  web::Binder b(c);
  b.Int("exam_group_id", in.exam_group_id).Required();
  b.Text("seat_no", in.texts.seat_no);
  BindDayTexts(b, in.texts, in.reason);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  const int64_t user = middleware::StaffCaller(c).user_id;

  int64_t id = 0;
  ExamDayChange([&] { id = repository::AddLateExamCandidate(store, task_id, user, in); });
  c.JSON(201, CandidateReply(photos, repository::GetExamCandidateRecord(store, id)));
}

void Handler::FieldCorrectCandidate(web::Context& c) const {
  const int64_t candidate_id = web::PathInt(c);
  repository::ExamCandidateCorrectionInput in;
  web::Binder b(c);
  BindDayTexts(b, in.texts, in.reason);
  b.Text("exam_site_name", in.texts.exam_site_name);
  b.Text("remark", in.texts.remark);
  b.Text("photo_object_key", in.texts.photo_object_key);
  if (!b.Ok()) throw web::HttpError(400, b.Message());

  c.SetFailText("get failed");
  const repository::ExamCandidateRecord before =
      repository::GetExamCandidateRecord(store, candidate_id);
  c.SetFailText("field correct failed");
  in.texts.photo_object_key = CheckCandidatePhotoKey(
      photos, before.exam_task_id, in.texts.photo_object_key, before.photo_object_key);
  const int64_t user = middleware::StaffCaller(c).user_id;

  ExamDayChange([&] { repository::CorrectExamCandidateFields(store, candidate_id, user, in); });
  c.JSON(200, CandidateReply(photos, repository::GetExamCandidateRecord(store, candidate_id)));
}

}  // namespace orvella::features::examplanning::candidates
