// The endpoints of grades (grades.cpp), grading statistics (grading_stats.cpp) and the caller's
// grading posts (my_tasks.cpp): 403 "未分配阅卷分组" for a record outside the caller's posts.
#pragma once

#include <string>

#include "internal/features/grading/grades/grades.h"
#include "internal/repository/core/paging.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct GradeRecord;
}

namespace orvella::features::grading::grades {

// The list reply {"items", "total", "page", "page_size"} of grade records as the caller may see
// them, written.
std::string GradePageJSON(const repository::PageOf<repository::GradeRecord>& page);

struct Handler : GradesDeps {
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
};

}  // namespace orvella::features::grading::grades
