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

struct Handler {
  repository::Store& store;
  // The seats' live previews of a grade's detail.
  media::Streams& streams;
  // The task's analytics pushed to the upper node.
  nodesync::Reports& sync;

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

}  // namespace orvella::examhandler
