// The upper node's view of an upper exam task: its child schools' reports merged into one, with
// a summary line per school. Reads nothing but the reports given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/services/exams/analytics/report.h"

namespace orvella::examanalytics {

// A school's line: its ID, code and name as given; examined count, objective rate and average
// from the report; the pass rate of pass over pass plus fail (0 when neither); `synced_at` the
// time the report arrived, RFC 3339 to whole seconds in UTC.
SchoolReportSummary SchoolSummaryFromReport(int64_t school_id, const std::string& school_code,
                                            const std::string& school_name, const Report& report,
                                            std::chrono::system_clock::time_point synced_at);

// The reports merged into scope "upper_exam_task": counts summed; papers, questions and scoring
// points merged by their keys with their rates computed again; the average weighted by each
// school's examined count over the summaries at the same positions (one breakdown line per
// report while the lists match); no tag statistics, home-school breakdown or filters.
Report MergeUpperReports(const std::vector<Report>& reports,
                         const std::vector<SchoolReportSummary>& summaries);

}  // namespace orvella::examanalytics
