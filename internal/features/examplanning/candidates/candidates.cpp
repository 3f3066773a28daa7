// The candidates of an exam task: list, create, change and delete under the task's status,
// automatic seat numbers, and the import of a roster class's active students.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/examplanning/candidates/candidate_json.h"
#include "internal/features/examplanning/candidates/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_json.h"
#include "internal/repository/examplanning/exam_seat_plan.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/roster/org_class_options.h"
#include "internal/repository/roster/org_class_options_json.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::candidates {
namespace {

// The body of a candidate's create and change ("exam_slot_id" and "clear_exam_slot" are read by the
// change only).
repository::ExamCandidateUpdateInput BindCandidate(web::Context& c) {
  repository::ExamCandidateUpdateInput in;
  web::Binder b(c);
  b.Int("exam_group_id", in.exam_group_id);
  b.Int("exam_slot_id", in.exam_slot_id);
  b.Bool("clear_exam_slot", in.clear_exam_slot);
  b.Text("student_no", in.texts.student_no);
  // The name is the one field a body must carry.
  b.Text("name", in.texts.name).Required();
  b.Text("grade", in.texts.grade);
  b.Text("class_name", in.texts.class_name);
  b.Text("seat_no", in.texts.seat_no);
  b.Text("exam_subject", in.texts.exam_subject);
  b.Text("exam_site_name", in.texts.exam_site_name);
  b.Text("home_school_name", in.texts.home_school_name);
  b.Text("id_card_no", in.texts.id_card_no);
  b.Text("registration_no", in.texts.registration_no);
  b.Text("admission_ticket_no", in.texts.admission_ticket_no);
  b.Text("student_record_no", in.texts.student_record_no);
  b.Text("gender", in.texts.gender);
  b.Text("ethnicity", in.texts.ethnicity);
  b.Text("remark", in.texts.remark);
  b.Text("photo_object_key", in.texts.photo_object_key);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  // The flag tells the store whether to touch the slot at all. {"exam_slot_id": 7} sets it with a
  // slot to move to, {"clear_exam_slot": true} sets it with no slot, and a body with neither
  // leaves it false, so a change of the name alone keeps the placement.
  in.set_exam_slot = in.exam_slot_id.has_value() || in.clear_exam_slot;
  return in;
}

// Runs a candidate write and answers the planning store's refusals: the status guard, a used
// student number, ID-card number or seat, and a slot of another group 409; the other planning rules
// 400 with their texts. A missing record stays the mapper's 404; a storage failure is the route's
// failure.
template <typename F>
auto CandidateWrite(F&& write) {
  // Handlers are tried from the top and the first match wins, so the general ExamPlanningRefusal
  // has to stay last: placed higher, it would take the refusals derived from it and turn their 409
  // into 400.
  try {
    return write();
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamStudentNoExists& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::IDCardNoExistsInTask&) {
    // This reply has its own fixed text; the other refusals pass on the text of the exception.
    throw web::HttpError(409, "同一考务内身份证号重复");
  } catch (const repository::ExamSeatNoAssigned& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamSlotNotInCandidateGroup& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::ExamGroupNotInTask& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

void Handler::ListCandidates(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // In a school the route lets in exam staff at large, so this call is what narrows the list to
  // the task's readers; it must stay ahead of the candidate read.
  RequireCandidateReader(c, store, task_id);
  // A missing group_id reaches the store as 0.
  const int64_t group_id = web::QueryInt(c, "group_id").value_or(0);
  repository::PageOf<repository::ExamCandidateRecord> page = repository::ListExamCandidatesPaged(
      store, task_id, group_id, middleware::Page(c), c.Query("q"));
  web::ReplyJSON(
      c, 200,
      repository::ExamCandidatePageJSON(page, [this](const repository::ExamCandidateRecord& r) {
        // The photo address is supplied through a callback, so the repository's page writer needs
        // no access to the photo service.
        return photos.ResolveURL(r.photo_object_key);
      }));
}

void Handler::CreateCandidate(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::ExamCandidateUpdateInput in = BindCandidate(c);
  // The trimmed key replaces the one sent, and a refused key ends the request before anything is
  // written. A new candidate has no stored key, hence the "".
  in.texts.photo_object_key =
      CheckCandidatePhotoKey(photos, task_id, in.texts.photo_object_key, "");
  const int64_t id = CandidateWrite(
      [&] { return repository::CreateExamCandidate(store, task_id, in.exam_group_id, in.texts); });
  // The store returns just the id, so the record is read back and the reply shows what was stored.
  c.JSON(201, CandidateReply(photos, repository::GetExamCandidateRecord(store, id)));
}

void Handler::UpdateCandidate(web::Context& c) const {
  // Here the path names a candidate, not a task; the task is learned from the stored record below.
  const int64_t id = web::PathInt(c);
  repository::ExamCandidateUpdateInput in = BindCandidate(c);
  c.SetFailText("get failed");
  // The stored record is needed before the write: it gives the task whose photo folder a new key
  // must lie in, and the key that may be sent back unchanged. The fail text is switched around
  // this read so that a failed read is not reported as a failed update.
  const repository::ExamCandidateRecord current = repository::GetExamCandidateRecord(store, id);
  c.SetFailText("update failed");
  in.texts.photo_object_key = CheckCandidatePhotoKey(
      photos, current.exam_task_id, in.texts.photo_object_key, current.photo_object_key);
  // The update returns the changed record itself, so no second read is needed, unlike in
  // CreateCandidate.
  c.JSON(200, CandidateReply(photos, CandidateWrite([&] {
                               return repository::UpdateExamCandidate(store, id, in);
                             })));
}

void Handler::DeleteCandidate(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // Deleting goes through the same translation as the other writes, so a task whose status forbids
  // changes answers 409; the 0 is dropped.
  CandidateWrite([&] {
    repository::DeleteExamCandidate(store, id);
    return 0;
  });
  c.Status(204);
}

void Handler::AutoAssignSeats(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int assigned =
      CandidateWrite([&] { return repository::AutoAssignCandidateSeats(store, task_id); });
  c.JSON(200, web::ojson{{"assigned", assigned}});
}

void Handler::ListOrgClassOptions(web::Context& c) const {
  // Starting from an explicit array makes an empty result answer "items": [] and not null.
  web::ojson items = web::ojson::array();
  for (const auto& o : repository::ListOrgClassOptions(store)) {
    items.push_back(repository::ToJSON(o));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::ImportCandidatesFromOrgClass(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // The 0 stands for "not sent": the check after binding refuses a missing, zero or negative class
  // id with the same text.
  int64_t org_class_id = 0;
  std::optional<int64_t> group_id;
  std::string exam_subject;
  // Kept optional so that a missing value can be told from false: missing counts as true when the
  // import is called, and existing students are processed again just when false is sent.
  std::optional<bool> skip_existing;
  web::Binder b(c);
  b.Int("org_class_id", org_class_id);
  b.Int("exam_group_id", group_id);
  b.Text("exam_subject", exam_subject);
  b.Bool("skip_existing", skip_existing);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  if (org_class_id <= 0) throw web::HttpError(400, "org_class_id required");
  const repository::ImportFromOrgClassResult r = CandidateWrite([&] {
    return repository::ImportExamCandidatesFromOrgClass(store, task_id, org_class_id, group_id,
                                                        exam_subject, skip_existing.value_or(true));
  });
  // The status is 400 when nothing came in and something failed. With imported 0 and failed 3 it
  // is 400; with imported 5 and failed 2, or with both 0, it is 200. The body carries the result
  // in either case.
  c.JSON(r.imported == 0 && r.failed > 0 ? 400 : 200, repository::ToJSON(r));
}

}  // namespace orvella::features::examplanning::candidates
