/*
 * Builds a grading room's figures and the supervisors' report on top of them. Building a room
 * releases expired claims, reads the settings, loads the submissions in one query, works out each
 * one's claim places and only then summarizes them, since the summary depends on those places. The
 * report builds the room without a viewer, derives progress, score and segment figures in memory,
 * and adds workload figures queried for the whole task.
 */
#include "internal/repository/gradingreads/grading_supervision.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/grading/grading_queue.h"  // PlacesOfRound
#include "internal/repository/gradingreads/exam_submission_sql.h"
#include "internal/repository/submissions/grading_expiry.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

bool Finalized(const GradingQueueFigure& item) { return item.grading_status == kGradingFinalized; }

double OneDecimal(double v) { return std::round(v * 10) / 10; }

// The room's submissions: $1 task, $2 group (0: any), $3 viewer (0: nobody), $4 the mode.
const std::string& QueueSQL() {
  // The select list is read by position in ScanQueueFigure, so both must change together. The
  // taken places are counted for round GREATEST(round, 1), the same round FillClaimInfoWithPolicy
  // uses; if the two differed, the open places would be wrong. The lateral join is a left join, so
  // a submission the viewer has no assignment on stays in the room with an empty status and role.
  static const std::string kSql =
      "SELECT sub.id, sub.status, COALESCE(NULLIF(sub.grading_status, ''), 'pending'),"
      " COALESCE(sub.grading_round, 0), sub.final_score, COALESCE(c.exam_subject, ''),"
      " COALESCE(sl.slot_no, 0),"
      " EXISTS (SELECT 1 FROM session_seat_flags fl WHERE fl.session_id = sub.session_id"
      "          AND fl.seat_no = sub.seat_no AND fl.flagged),"
      " (SELECT count(*) FROM grading_alerts a WHERE a.submission_id = sub.id"
      "   AND NOT a.acknowledged),"
      " NOT EXISTS (SELECT 1 FROM submission_files f WHERE f.submission_id = sub.id"
      "              AND f.md5 <> '' AND NOT f.md5_verified),"
      " (SELECT count(*) FROM grading_assignments ga WHERE ga.submission_id = sub.id"
      "   AND ga.round_no = GREATEST(COALESCE(sub.grading_round, 0), 1)"
      "   AND ga.status IN ('pending', 'submitted')),"
      " COALESCE(mine.status, ''), COALESCE(mine.role, '')" +
      ExamSubmissionFromSQL() +
      " LEFT JOIN LATERAL (SELECT ga.status, ga.role FROM grading_assignments ga"
      "   WHERE ga.submission_id = sub.id AND $3::bigint > 0 AND ga.user_id = $3::bigint"
      "   ORDER BY ga.round_no DESC, ga.id DESC LIMIT 1) mine ON true"
      " WHERE sc.task_id = $1::bigint AND ($2::bigint <= 0 OR sc.group_id = $2::bigint)"
      "   AND sub.status IN ('submitted', 'reviewed')"
      "   AND ($4::text <> 'post_exam' OR se.status = 'finished')"
      " ORDER BY COALESCE(sl.slot_no, 0), sub.seat_no, sub.id";
  return kSql;
}

GradingQueueFigure ScanQueueFigure(const pg::Row& r) {
  return GradingQueueFigure{.submission_id = pg::Int(r[0]),
                            .status = pg::Text(r[1]),
                            .grading_status = pg::Text(r[2]),
                            .grading_round = static_cast<int>(pg::Int(r[3])),
                            .final_score = pg::OptInt(r[4]),
                            .subject = pg::Text(r[5]),
                            .slot_no = static_cast<int>(pg::Int(r[6])),
                            .flagged = pg::Bool(r[7]),
                            .alert_count = static_cast<int>(pg::Int(r[8])),
                            .md5_verified = pg::Bool(r[9]),
                            .taken_places = static_cast<int>(pg::Int(r[10])),
                            .my_assignment_status = pg::Text(r[11]),
                            .my_assignment_role = pg::Text(r[12])};
}

// The first item of a key creates its segment with zero counts. A finalized item never counts as
// open in the pool, so finalized and pool_open together cannot exceed total.
void CountIntoSegment(std::map<std::string, GradingSegmentStats>& segments, const std::string& key,
                      const std::string& label, const GradingQueueFigure& item) {
  GradingSegmentStats& s = segments[key];
  s.key = key;
  s.label = label;
  ++s.total;
  if (Finalized(item)) {
    ++s.finalized;
  } else if (item.claim_slots_open > 0) {
    ++s.pool_open;
  }
}

// Any role other than chief or arbitrator, including an empty one, counts as grader, so the three
// role counts always add up to my_pending.
void CountMine(GradingRoomSummary& s, const std::string& role) {
  ++s.my_pending;
  if (role == "chief") {
    ++s.my_pending_chief;
  } else if (role == "arbitrator") {
    ++s.my_pending_arbitrator;
  } else {
    ++s.my_pending_grader;
  }
}

}  // namespace

// Must run after taken_places is loaded and before anything asks whether the item is claimable.
// For a finalized item only the open places are set; round, role and total keep the values they
// had.
void FillClaimInfoWithPolicy(GradingQueueFigure& item, const std::string& review_policy) {
  if (Finalized(item)) {
    item.claim_slots_open = 0;
    return;
  }
  // A submission not yet in a round has 0 and is offered as round 1.
  const int round = std::max(item.grading_round, 1);
  const RoundPlaces p = PlacesOfRound(round, review_policy);
  item.claim_round = round;
  item.claim_role = p.role;
  item.claim_slots_total = p.places;
  // With two places and one taken, one stays open. The floor at 0 covers a round holding more
  // assignments than the policy now grants, such as two taken under a one-place policy.
  item.claim_slots_open = std::max(p.places - item.taken_places, 0);
}

// Any assignment the viewer has on the item, whatever its status, makes my_assignment_status
// non-empty and so counts as holding it.
bool ItemClaimableByUser(const GradingQueueFigure& item, const std::string& role, bool live) {
  return ClaimableBy({.finalized = Finalized(item),
                      .alert_count = item.alert_count,
                      .md5_verified = item.md5_verified,
                      .slots_open = item.claim_slots_open,
                      .status = item.status,
                      .holds_assignment = !item.my_assignment_status.empty(),
                      .claim_role = item.claim_role},
                     role, live);
}

GradingRoomSummary SummarizeGradingRoom(const std::vector<GradingQueueFigure>& items,
                                        const std::string& viewer_role, bool live) {
  GradingRoomSummary s;
  for (const GradingQueueFigure& item : items) {
    ++s.total;
    if (item.status == "reviewed" || Finalized(item)) {
      ++s.reviewed;
    } else {
      ++s.pending;
    }
    if (item.flagged) ++s.flagged;
    s.alert_count += item.alert_count;
    // A held assignment is tested first and the claim only otherwise, so an item adds at most one
    // to my_pending. Work the viewer has already submitted adds nothing, because a held assignment
    // also rules out claiming.
    if (item.my_assignment_status == "pending") {
      CountMine(s, item.my_assignment_role);
    } else if (ItemClaimableByUser(item, viewer_role, live)) {
      CountMine(s, item.claim_role);
    }
  }
  return s;
}

GradingRoomFigures BuildGradingRoomFigures(Store& store, int64_t exam_task_id,
                                           int64_t exam_group_id, int64_t viewer) {
  GradingRoomFigures room;
  // Expired claims go first; otherwise they would still fill places in the query below and the
  // items would show fewer open places.
  room.expired_released = ReleaseExpiredGradingClaims(store, exam_task_id);
  room.config = GetExamTaskGradingConfig(store, exam_task_id);
  const bool live = room.config.mode == kGradingModeLive;
  // Refused before the group lookup, which is skipped for an ID of 0 or less because that means
  // the whole task.
  if (live && exam_group_id <= 0) throw GradingRoomRefused(kErrLiveRoomNeedsGroup);
  if (exam_group_id > 0 &&
      store.pool.Query("SELECT 1 FROM exam_groups WHERE id = $1", exam_group_id).empty()) {
    throw NotFound();
  }
  if (viewer > 0) {
    room.viewer_role = GetUserExamGradingRole(store, exam_task_id, exam_group_id, viewer);
  }
  // The mode is passed on because the query restricts post-exam rooms to finished sessions.
  for (const pg::Row& r :
       store.pool.Query(QueueSQL(), exam_task_id, exam_group_id, viewer, room.config.mode)) {
    room.items.push_back(ScanQueueFigure(r));
    FillClaimInfoWithPolicy(room.items.back(), room.config.review_policy);
  }
  room.summary = SummarizeGradingRoom(room.items, room.viewer_role, live);
  return room;
}

double PercentOneDecimal(int64_t part, int64_t whole) {
  if (whole <= 0) return 0;
  // Scaling by 1000, rounding and dividing by 10 keeps one decimal: 1 of 3 gives 333.3, then 333,
  // then 33.3.
  return std::round(static_cast<double>(part) / static_cast<double>(whole) * 1000) / 10;
}

// Each lower bound belongs to its own band: 59 falls in "0-59" and 60 in "60-69".
std::string ScoreBand(int64_t score) {
  if (score < 60) return "0-59";
  if (score < 70) return "60-69";
  if (score < 80) return "70-79";
  if (score < 90) return "80-89";
  return "90-100";
}

// Progress is filled in here, once the counts are complete; the segments in the map do not carry
// it.
std::vector<GradingSegmentStats> SegmentStatsList(
    const std::map<std::string, GradingSegmentStats>& segments, bool numeric) {
  std::vector<GradingSegmentStats> out;
  out.reserve(segments.size());
  for (const auto& [key, s] : segments) {
    out.push_back(s);
    out.back().progress_pct = PercentOneDecimal(s.finalized, s.total);
  }
  // The map orders its keys as text, which would put "10" before "2". Numeric mode therefore needs
  // keys that std::stoll can parse, since it throws on others.
  if (numeric) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::stoll(a.key) < std::stoll(b.key);
    });
  } else {
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.label < b.label; });
  }
  return out;
}

// Expects items whose claim places are already filled in, and the summary made from the same
// items, because its totals are the denominators of the percentages.
GradingSupervisorReport ComputeSupervisorFigures(const std::vector<GradingQueueFigure>& items,
                                                 const GradingRoomSummary& summary) {
  GradingSupervisorReport r;
  r.summary = summary;
  r.progress_pct = PercentOneDecimal(summary.reviewed, summary.total);
  std::map<std::string, GradingSegmentStats> subjects;
  std::map<std::string, GradingSegmentStats> slots;
  std::vector<double> scores;
  for (const GradingQueueFigure& item : items) {
    if (Finalized(item)) {
      ++r.finalized;
    } else {
      // The escalation counts are cumulative: an open item in round 3 adds to both, one in round 2
      // only to the first. Finalized items are left out whatever round they reached.
      if (item.grading_round >= 2) ++r.escalated_round2;
      if (item.grading_round >= 3) ++r.escalated_round3;
      if (item.claim_slots_open > 0) ++r.pool_open;
    }
    if (item.final_score) {
      scores.push_back(static_cast<double>(*item.final_score));
      // A band appears in the map only once a score falls in it, so readers must treat a missing
      // band as 0.
      ++r.score_histogram[ScoreBand(*item.final_score)];
    }
    // Items without a subject share one segment, so the subject totals still add up to the number
    // of items.
    const std::string subject = item.subject.empty() ? "未分科" : item.subject;
    CountIntoSegment(subjects, subject, subject, item);
    // Items without a slot get the key "0", which parses as a number and sorts ahead of slot 1.
    if (item.slot_no < 1) {
      CountIntoSegment(slots, "0", "未排场", item);
    } else {
      CountIntoSegment(slots, std::to_string(item.slot_no),
                       "第 " + std::to_string(item.slot_no) + " 场", item);
    }
  }
  r.by_subject = SegmentStatsList(subjects, false);
  r.by_slot = SegmentStatsList(slots, true);
  // Without any final score both figures stay unset rather than 0, and a single score gives an
  // average but no deviation.
  if (!scores.empty()) {
    double sum = 0;
    for (double s : scores) sum += s;
    const double mean = sum / static_cast<double>(scores.size());
    r.avg_score = mean;
    if (scores.size() >= 2) {
      double sq = 0;
      for (double s : scores) sq += (s - mean) * (s - mean);
      // This is the population deviation, dividing by n: scores 70 and 90 have mean 80 and squares
      // summing to 200, so the result is the root of 100, which is 10.
      r.score_std_dev = std::sqrt(sq / static_cast<double>(scores.size()));
    }
  }
  if (r.finalized + r.escalated_round2 > 0) {
    r.escalation_rate = PercentOneDecimal(r.escalated_round2, summary.total);
  }
  return r;
}

void ApplyReviewerWorkload(GradingSupervisorReport& report, std::vector<ReviewerWorkloadRow> rows) {
  for (ReviewerWorkloadRow& row : rows) {
    // A linear search over a vector keeps the names in the order they were first met, which a map
    // would lose.
    auto named = std::find_if(report.by_reviewer.begin(), report.by_reviewer.end(),
                              [&](const auto& e) { return e.first == row.name; });
    if (named == report.by_reviewer.end()) {
      report.by_reviewer.emplace_back(row.name, row.submitted);
    } else {
      named->second = row.submitted;
    }
    if (row.submitted > 0 || row.pending_claims > 0) ++report.active_graders;
    report.reviewer_workload.push_back(std::move(row));
  }
}

GradingSupervisorReport BuildGradingSupervisorReport(Store& store, int64_t exam_task_id,
                                                     int64_t exam_group_id) {
  // Viewer 0 skips the role lookup and matches no assignment. The room is built before the two
  // statements below are sent, so claims it has just released are not counted as pending.
  GradingRoomFigures room = BuildGradingRoomFigures(store, exam_task_id, exam_group_id, 0);
  pg::Pending pending = store.pool.Send(
      "SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1 AND status = 'pending'",
      exam_task_id);
  // Grouping includes the role, so a user who worked as both grader and arbitrator gets two rows,
  // each with its own counts and average.
  pg::Pending workload = store.pool.Send(
      "SELECT ga.user_id, COALESCE(u.display_name, u.username),"
      " COALESCE(NULLIF(ga.role, ''), 'grader') AS grading_role,"
      " count(*) FILTER (WHERE ga.status = 'submitted') AS submitted,"
      " count(*) FILTER (WHERE ga.status = 'pending'),"
      " (avg(ga.score) FILTER (WHERE ga.status = 'submitted'))::float8"
      " FROM grading_assignments ga JOIN users u ON u.id = ga.user_id"
      " WHERE ga.exam_task_id = $1"
      " GROUP BY ga.user_id, u.display_name, u.username, grading_role"
      " ORDER BY submitted DESC, ga.user_id, grading_role",
      exam_task_id);

  // Both results are collected further down with Get, after the in-memory figures are done.
  GradingSupervisorReport report = ComputeSupervisorFigures(room.items, room.summary);
  report.claim_timeout_minutes = room.config.claim_timeout_minutes;
  report.expired_released = room.expired_released;
  report.in_progress = pending.Get().at(0)[0].as<int64_t>();
  std::vector<ReviewerWorkloadRow> rows;
  for (const pg::Row& r : workload.Get()) {
    ReviewerWorkloadRow row{.user_id = pg::Int(r[0]),
                            .name = pg::Text(r[1]),
                            .grading_role = pg::Text(r[2]),
                            .submitted = pg::Int(r[3]),
                            .pending_claims = pg::Int(r[4])};
    // The average is null when the row has no submitted assignment with a score, and the field
    // then stays unset, which keeps it distinct from an average of 0.
    if (std::optional<double> avg = pg::OptFloat(r[5])) row.avg_score_given = OneDecimal(*avg);
    rows.push_back(std::move(row));
  }
  ApplyReviewerWorkload(report, std::move(rows));
  return report;
}

}  // namespace orvella::repository
