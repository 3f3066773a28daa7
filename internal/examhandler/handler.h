// The staff API of exam day, grading and results under /api/v1. The endpoints follow the exam
// API's conventions (internal/examkit/request.h).
#pragma once

#include <cstddef>
#include <memory>

#include "internal/examkit/plan_json.h"  // ToJSON(ExamGroup), ToJSON(ExamSlot), …
#include "internal/repository/examplanning/exam_task_json.h"  // ToJSON(ExamTask)
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct ExamTask;
struct ExamGroup;
struct ExamSlot;
struct ExamTaskPaper;
struct ExamTaskDetail;
struct ExamTaskAssignment;
struct ExamTaskDispatch;
struct ExamTaskDispatchSummary;
struct VoidedExamSession;
}  // namespace orvella::repository

namespace orvella::candidatemedia {
class Photos;
}
namespace orvella::online {
class Tracker;
}
namespace orvella::media {
class Streams;
}
namespace orvella::recorder {
class Recordings;
}
namespace orvella::nodesync {
class Reports;
}
namespace orvella::grading {
class LiveGrading;
class AIGradingQueue;
}
namespace orvella::upload {
class Uploads;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}

namespace orvella::examhandler {

using examkit::ToJSON;

// The windows of wrong administrator confirmations (reopen.cpp).
struct AdminConfirmLimits;
std::shared_ptr<AdminConfirmLimits> MakeAdminConfirmLimits();

struct Handler {
  repository::Store& store;
  // Photos of candidates: upload slots and download addresses.
  candidatemedia::Photos& photos;

  // ---- Schedule confirmation, task and slot start and end (confirm.cpp, task_sessions.cpp) ----
  // GET /exam-tasks/:id/confirm-readiness
  void ConfirmReadiness(web::Context& c) const;
  // GET /exam-tasks/:id/confirm-preview
  void ConfirmPreview(web::Context& c) const;
  // POST /exam-tasks/:id/confirm-schedule: 409 for the status guard and a schedule not ready,
  // 400 for the other refusals; the task's dispatch is recorded after the sessions.
  void ConfirmSchedule(web::Context& c) const;
  // POST /exam-tasks/:id/start
  void StartTask(web::Context& c) const;
  // POST /exam-tasks/:id/end
  void EndTask(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/start-exam: the slot with its room's session (created,
  // pending, when missing); a proctor opens only their own group's room.
  void StartSlotExam(web::Context& c) const;

  // ---- Admission modes, participations, supervision (admission.cpp, supervision.cpp) ----
  // Terminal presence and the seats' camera previews of the supervision seat list.
  online::Tracker& online;
  media::Streams& streams;
  // PUT /exam-tasks/:id/admission-mode: 403 when the upper node locked another mode.
  void UpdateAdmissionMode(web::Context& c) const;
  // GET /exam-tasks/:id/school-participations
  void ListSchoolParticipations(web::Context& c) const;
  // POST /exam-tasks/:id/school-participations: storage refusals answer 400 with their texts.
  void UpsertSchoolParticipation(web::Context& c) const;
  // GET /exam-tasks/:id/supervision
  void Supervision(web::Context& c) const;
  // GET /exam-tasks/:id/supervision/export.csv (an unknown task: the header row only)
  void ExportSupervisionCSV(web::Context& c) const;
  // GET /exam-tasks/:id/supervision-seats: 400 "invalid id" for an ID that is not a number.
  void SupervisionSeats(web::Context& c) const;

  // ---- On-site slots, check-in, seat confirmation, cancel and transfer (checkin.cpp) ----
  // A confirmed seat joins its session's recordings; a seat given up in a practical exam has its
  // recording aborted.
  recorder::Recordings& recordings;
  // POST /exam-tasks/:id/slots/onsite-open: 201 with the slot; refusals 400.
  void OpenOnsiteSlot(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/open: 409 once closed.
  void OpenSlotCheckin(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/close
  void CloseSlotCheckin(web::Context& c) const;
  // GET /exam-tasks/:id/checkins?slot_id&group_id&page&page_size
  void ListCheckins(web::Context& c) const;
  // POST /exam-tasks/:id/slots/continuous: every failure 400.
  void EnsureContinuousSlot(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/confirm-seat
  void ConfirmSeat(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/draw: the roster seat, else a picked free seat.
  void CheckinDraw(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/confirm-seat
  void ProctorConfirmSeat(web::Context& c) const;
  // POST /exam-tasks/:id/checkins/:checkinId/cancel?clear_seat=0|1
  void CancelCheckin(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/unseat?clear_seat=0|1
  void ProctorUnseat(web::Context& c) const;
  // POST /exam-tasks/:id/slots/:slotId/checkin/transfer-seat
  void TransferSeat(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/transfer-seat
  void ProctorTransferSeat(web::Context& c) const;

  // ---- Seat draw, proctor verification, single-seat retake (draw.cpp, verify.cpp, retake.cpp) ----
  // POST /exam-tasks/:id/draw-seats?reshuffle=1|true&group_id=: draw staff draw only the groups
  // they hold a post for (403 "未分配抽签分组", "只能对本组执行抽签").
  void DrawSeats(web::Context& c) const;
  // GET /my-draw-tasks: the caller's own draw posts, paged.
  void ListMyDrawTasks(web::Context& c) const;
  // GET /exam-tasks/:id/slots: draw staff need a post for the task (403 "未分配该考务抽签岗位").
  void ListSlotsForDraw(web::Context& c) const;
  // POST /exam-tasks/:id/sessions/:sessionId/seats/:seatNo/verify-candidate: proctors of the
  // session's room group only, whatever their role.
  void ProctorVerifyCandidate(web::Context& c) const;

  // ---- Neighbours ----
  // Exam milestones, finished sessions and the task's analytics, reported upward by the
  // confirmation and the task-wide start and end; their failures never change a reply.
  nodesync::Reports& sync;
  // The proctor room's count of unfinished live grading.
  grading::LiveGrading& live_grading;

  // ---- Slot reopen, proctor room (reopen.cpp, proctor_room.cpp) ----
  // Wrong administrator confirmations of reopens, counted per caller and per account name.
  std::shared_ptr<AdminConfirmLimits> admin_confirm_limits = MakeAdminConfirmLimits();
  // POST /exam-tasks/:id/slots/:slotId/reopen-exam {"exam_group_id", "admin_username",
  // "admin_password", "confirm"}: the administrator's password is checked before the account's
  // role, wrong confirmations limited (429 "rate_limited"); the password is never logged.
  void ReopenSlotExam(web::Context& c) const;
  // GET /exam-tasks/:id/proctor-room?for_session_id=&for_slot_id=&for_group_id=
  void ProctorRoom(web::Context& c) const;
  // GET /exam-tasks/:id/proctor-venues?slot_id=
  void ListProctorVenues(web::Context& c) const;
  // The room group a proctor endpoint acts on: `given` when above 0 and the caller may proctor
  // it (else 403 `refusal`; a failed check 500 "authorize failed"), else the caller's own
  // proctor group of the task (403 "未分配监考分组"; a failed lookup 500 "resolve proctor group
  // failed"). The route's 500 text holds again afterwards.
  int64_t ProctorGroupOf(web::Context& c, int64_t task_id, int64_t given,
                         const char* refusal) const;

  // ---- AI scoring (ai_grading.cpp) ----
  // The AI scoring queue: on only when enabled with a base URL.
  grading::AIGradingQueue& ai_grading;
  // GET /exam-tasks/:id/ai-grading/stats: the task's job counts (all 0 for an unknown task).
  void AIGradingStats(web::Context& c) const;
  // POST /submissions/:id/ai-grading/retry: 503 "ai grading not configured" while off; a
  // submission that is missing or does not qualify 400 with the refusal's text.
  void RetryAIGrading(web::Context& c) const;
  // ---- Exam analytics (analytics.cpp) ----
  // GET /exam-tasks/:id/analytics?home_school_name=&tag_ids=: the task's report (404 "not
  // found" for a missing task).
  void Analytics(web::Context& c) const;
  // GET /exam-tasks/:id/analytics/export.csv with the same filters: "exam_analytics_task_<id>.csv";
  // every failure, a missing task included, answers 500 "export failed".
  void ExportAnalyticsCSV(web::Context& c) const;
  // POST /exam-tasks/:id/push-analytics: the report sent to the upper node (analytics_push.h).
  void PushAnalytics(web::Context& c) const;

  // ---- Score report (score_report.cpp) ----
  // GET /exam-tasks/:id/score-report: the task's score report (404 "not found" for a missing
  // task).
  void ScoreReport(web::Context& c) const;
  // GET /exam-tasks/:id/score-report/export.csv: "exam_score_report_task_<id>.csv"; every
  // failure, a missing task included, answers 500 "export failed".
  void ExportScoreReportCSV(web::Context& c) const;

  // ---- Grades, grading statistics, personal task lists (grades.cpp, grading_stats.cpp,
  // my_tasks.cpp). A privileged caller's token role is "admin" or "exam_staff"; anyone else sees
  // only the tasks and room groups where they hold a grading post, and no scores of a
  // submission still in grading (403 "未分配阅卷分组" for a record outside their posts).
  // Download links of submission files and media answers; the pictures of paper items.
  upload::Uploads& upload;
  questionbankmedia::QuestionMedia& question_media;
  // GET /grades?exam_task_id&subject&student_name&id_card_no&student_no&home_school_name&page
  // &page_size: the whole list without page and page_size; pages of at most 100.
  void ListGrades(web::Context& c) const;
  // GET /grades/:id: the submission with its files, markers, visible assignments, alerts, AI
  // result, live previews and its answer sheet marked against its paper.
  void GetGradeDetail(web::Context& c) const;
  // GET /exam-tasks/:id/grades/export.csv?subject&home_school_name
  void ExportGradesCSV(web::Context& c) const;
  // GET /exam-tasks/:id/grading-stats: the supervisors' report for a privileged caller, else
  // the caller's room summary and an empty "by_reviewer".
  void GradingStats(web::Context& c) const;
  // GET /my-grading-tasks?mode&role&page&page_size
  void ListMyGradingTasks(web::Context& c) const;
  // GET /my-proctor-tasks?page&page_size
  void ListMyProctorTasks(web::Context& c) const;
  // GET /my-proctor-slots?exam_task_id&page&page_size (50 a page when only page is given)
  void ListMyProctorSlots(web::Context& c) const;
  // GET /exam-tasks/:id/omr-review: the answer-card recognition state of the task's seats.
  void OmrReviewList(web::Context& c) const;
  // GET /exam-tasks/:id/omr-review/detail?session_id=&seat_id=: the recognised questions of one
  // seat of one of the task's sessions (400 "session_id and seat_id required" first; a session
  // not of the task is 404 "not found").
  void OmrReviewDetail(web::Context& c) const;

  // ---- Wrong-question reports (wrong_book.cpp): the task's sheets marked afresh ----
  // GET /exam-tasks/:id/wrong-questions?class_name
  void WrongQuestionBook(web::Context& c) const;
  // GET /exam-tasks/:id/wrong-questions/detail?question_bank_id&item_id&question_id&class_name:
  // an unknown task 404 first, then a bad question key 400.
  void WrongQuestionDetail(web::Context& c) const;
  // GET /exam-tasks/:id/wrong-questions/export.csv?class_name (an unknown task: the route's 500)
  void ExportWrongQuestionBookCSV(web::Context& c) const;
};

// A session voided by a reopen of its slot and room group (the proctor room, the proctor slots).
web::ojson VoidedJSON(const repository::VoidedExamSession& v);

}  // namespace orvella::examhandler
