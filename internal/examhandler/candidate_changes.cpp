// The exam-day changes of a task's candidates: a late addition and a correction of a candidate's
// identity fields, each with a reason and the acting user, answered with the candidate.
#include <optional>
#include <string>

#include "internal/candidatemedia/candidatemedia.h"
#include "internal/examhandler/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_change.h"
#include "internal/repository/examplanning/exam_candidate_view.h"
#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::examhandler {
namespace {

// A candidate as the candidate replies show it; "photo_url" when the photo service gives one.
web::ojson CandidateReply(const repository::ExamCandidateView& v, candidatemedia::Photos& photos) {
  web::ojson j;
  web::PutOpt(j, "student_identity_id", v.student_identity_id);
  j["id"] = v.id;
  j["exam_task_id"] = v.exam_task_id;
  web::PutOpt(j, "exam_group_id", v.exam_group_id);
  web::PutNonEmpty(j, "group_name", v.group_name);
  web::PutOpt(j, "exam_slot_id", v.exam_slot_id);
  if (v.exam_slot_no != 0) j["exam_slot_no"] = v.exam_slot_no;
  web::PutNonEmpty(j, "exam_slot_title", v.exam_slot_title);
  web::PutTime(j, "slot_scheduled_start_at", v.slot_scheduled_start_at);
  j["student_no"] = v.student_no;
  j["name"] = v.name;
  j["grade"] = v.grade;
  j["class_name"] = v.class_name;
  j["seat_no"] = v.seat_no;
  j["draw_order"] = v.draw_order;
  j["exam_subject"] = v.exam_subject;
  web::PutOpt(j, "question_bank_id", v.question_bank_id);
  web::PutNonEmpty(j, "question_bank_name", v.question_bank_name);
  web::PutNonEmpty(j, "paper_no", v.paper_no);
  j["exam_site_name"] = v.exam_site_name;
  j["home_school_name"] = v.home_school_name;
  j["id_card_no"] = v.id_card_no;
  j["registration_no"] = v.registration_no;
  j["admission_ticket_no"] = v.admission_ticket_no;
  j["student_record_no"] = v.student_record_no;
  j["gender"] = v.gender;
  j["ethnicity"] = v.ethnicity;
  j["remark"] = v.remark;
  web::PutNonEmpty(j, "photo_object_key", v.photo_object_key);
  if (!v.photo_object_key.empty()) {
    if (std::optional<std::string> url = photos.ResolveURL(v.photo_object_key)) {
      web::PutNonEmpty(j, "photo_url", *url);
    }
  }
  j["late_added"] = v.late_added;
  web::PutNonEmpty(j, "late_add_reason", v.late_add_reason);
  web::PutOpt(j, "late_added_by", v.late_added_by);
  j["field_corrected"] = v.field_corrected;
  web::PutNonEmpty(j, "last_correct_reason", v.last_correct_reason);
  web::PutOpt(j, "last_corrected_by", v.last_corrected_by);
  web::PutTime(j, "last_corrected_at", v.last_corrected_at);
  j["created_at"] = text::FormatRFC3339(v.created_at);
  j["updated_at"] = text::FormatRFC3339(v.updated_at);
  return j;
}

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
  } catch (const repository::IDCardNoExistsInTask&) {
    throw web::HttpError(409, "同一考务内身份证号重复");
  } catch (const repository::ExamGroupNotInTask& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

// A candidate's photo key must lie under its task's photo prefix; an empty key is no photo.
void CheckCandidatePhotoKey(const std::string& key, int64_t exam_task_id) {
  if (key.empty()) return;
  const std::string prefix = "exam-candidates/" + std::to_string(exam_task_id) + "/";
  if (key.compare(0, prefix.size(), prefix) != 0) {
    throw web::HttpError(400, "invalid object key prefix");
  }
}

// Binds the identity texts and the reason both changes take; the name and the reason are required.
void BindDayTexts(web::Binder& b, repository::ExamCandidateDayTexts& in) {
  b.Text("student_no", in.student_no);
  b.Text("name", in.name).Required();
  b.Text("grade", in.grade);
  b.Text("class_name", in.class_name);
  b.Text("home_school_name", in.home_school_name);
  b.Text("id_card_no", in.id_card_no);
  b.Text("registration_no", in.registration_no);
  b.Text("admission_ticket_no", in.admission_ticket_no);
  b.Text("student_record_no", in.student_record_no);
  b.Text("gender", in.gender);
  b.Text("ethnicity", in.ethnicity);
  b.Text("reason", in.reason).Required();
}

}  // namespace

void Handler::LateAddCandidate(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::LateExamCandidateInput in;
  web::Binder b(c);
  b.Int("exam_group_id", in.exam_group_id).Required();
  b.Text("seat_no", in.seat_no);
  BindDayTexts(b, in);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  const int64_t user = middleware::StaffCaller(c).user_id;

  int64_t id = 0;
  ExamDayChange([&] { id = repository::AddLateExamCandidate(store, task_id, user, in); });
  c.JSON(201, CandidateReply(repository::GetExamCandidateView(store, id), photos));
}

void Handler::FieldCorrectCandidate(web::Context& c) const {
  const int64_t candidate_id = web::PathInt(c);
  repository::ExamCandidateCorrectionInput in;
  web::Binder b(c);
  BindDayTexts(b, in);
  b.Text("exam_site_name", in.exam_site_name);
  b.Text("remark", in.remark);
  b.Text("photo_object_key", in.photo_object_key);
  if (!b.Ok()) throw web::HttpError(400, b.Message());

  c.SetFailText("get failed");
  const repository::ExamCandidateView before =
      repository::GetExamCandidateView(store, candidate_id);
  c.SetFailText("field correct failed");
  in.photo_object_key = text::TrimSpace(in.photo_object_key);
  CheckCandidatePhotoKey(in.photo_object_key, before.exam_task_id);
  const int64_t user = middleware::StaffCaller(c).user_id;

  ExamDayChange(
      [&] { repository::CorrectExamCandidateFields(store, candidate_id, user, in); });
  c.JSON(200, CandidateReply(repository::GetExamCandidateView(store, candidate_id), photos));
}

}  // namespace orvella::examhandler
