// Reply forms of the lesson report.
#pragma once

#include "internal/repository/lessonreport/lesson_report.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::report {

// The lesson report: "started_at", "ended_at", "max_score" and "min_score" left out when absent.
web::ojson ToJSON(const repository::LessonSessionReport& v);
// "score", "submitted_at", "reviewed_at" and "practice_duration_seconds" left out when absent.
web::ojson ToJSON(const repository::LessonReportSeatRow& v);
web::ojson ToJSON(const repository::LessonReportBucket& v);

}  // namespace orvella::features::lessons::report
