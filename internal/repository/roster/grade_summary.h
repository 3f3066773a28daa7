// The lesson grade summary: every handed-in ("submitted") or reviewed lesson submission of a
// student identity that is actively rostered, placed under the college, major and class of each
// active roster row of that identity (a student in two classes gives two rows), with the
// experiment, the score, the reviewer and the times; and figures over all matching rows.
//
// Rows are ordered newest first by the review time, else the submission time, else the session's
// end, else the submission's creation time. A score is the final score when set, else the score.
// A caller who is not an administrator sees only the classes reachable from their
// teacher_org_assignments rows: a class assignment reaches its class, a major assignment (no
// class) every class of the major, a college assignment (no major, no class) every class of every
// major of the college; null and 0 count alike. Such a caller without assignments sees nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

struct OrgGradeSummaryFilter {
  int64_t college_id = 0;     // 0 or less: any
  int64_t major_id = 0;       // 0 or less: any
  int64_t org_class_id = 0;   // 0 or less: any
  int64_t experiment_id = 0;  // 0 or less: any
  std::string q;              // trimmed; matches roster name or student number, any case
  int64_t user_id = 0;        // the signed-in user, for the teaching scope
  bool is_admin = false;      // true: no teaching scope
  int64_t limit = 0;          // list only: 0 or less means 50, at most 500
  int64_t offset = 0;         // list only: passed to the database as given
};

struct OrgGradeSummaryRow {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t submission_id = 0;
  int64_t session_id = 0;
  std::string session_title;
  int64_t college_id = 0;
  std::string college_name;
  int64_t major_id = 0;
  std::string major_name;
  int64_t org_class_id = 0;
  std::string org_class_name;
  int64_t student_id = 0;  // the roster row (org_students.id)
  std::string student_no;
  std::string student_name;
  int64_t experiment_id = 0;
  std::string experiment_name;  // "未命名实验" when empty
  std::string subject;
  std::string seat_no;
  std::string status;
  std::optional<int64_t> score;
  std::string review_comment;
  std::string reviewer_name;  // display name, else username, else empty
  std::optional<TimePoint> submitted_at;
  std::optional<TimePoint> reviewed_at;
  std::optional<TimePoint> started_at;      // the session's
  std::optional<TimePoint> ended_at;        // the session's
  std::optional<int64_t> duration_seconds;  // both session times set; 0 when end < start
  bool has_report = false;
};

struct OrgGradeSummaryStats {
  int64_t total_count = 0;
  int64_t scored_count = 0;
  double avg_score = 0;
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
  int64_t student_count = 0;  // distinct roster rows
};

// The list limit in effect for a requested one: 0 or less gives 50, above 500 gives 500.
int EffectiveGradeSummaryLimit(int64_t limit);

// One page of rows (see the filter's limit and offset).
std::vector<OrgGradeSummaryRow> ListOrgGradeSummary(Store& store,
                                                    const OrgGradeSummaryFilter& filter);

// Every matching row in one statement, limit and offset ignored (for the file export).
std::vector<OrgGradeSummaryRow> ListAllOrgGradeSummary(Store& store,
                                                       const OrgGradeSummaryFilter& filter);

// Figures over every matching row; limit and offset play no part.
OrgGradeSummaryStats GetOrgGradeSummaryStats(Store& store, const OrgGradeSummaryFilter& filter);

// The conditions shared by the list and the figures, joined by " AND ", with placeholders
// numbered from `first_placeholder` in the order their values are added to `args`.
struct OrgGradeSummaryWhere {
  std::string sql;
  pg::Args args;
};
OrgGradeSummaryWhere BuildOrgGradeSummaryWhere(int first_placeholder,
                                               const OrgGradeSummaryFilter& filter);

}  // namespace orvella::repository
