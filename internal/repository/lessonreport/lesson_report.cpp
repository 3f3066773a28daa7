/*
 * Builds the report of one class session. GetLessonSessionReport reads the session, its totals and
 * its terminal rows, and EnrichLessonReportAnalytics then works out pass counts, rates and
 * distributions from those rows, so the rows must be complete first. Full marks come from the
 * experiment's rubric and set both the pass line and the score buckets. The averages and rates
 * computed here stay in integers until RoundTenths makes the final division by ten.
 */
#include "internal/repository/lessonreport/lesson_report.h"

#include <cstdint>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/filedispatch/file_dispatch.h"
#include "internal/repository/interaction/hand_raise.h"
#include "internal/repository/interaction/peer_review.h"
#include "internal/repository/sessions/session.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using Clock = std::chrono::system_clock;

// Submissions, recordings, review broadcasts and file dispatch of the session in one statement.
const std::string kCountsSQL =
    "SELECT sub.total, sub.submitted, sub.reviewed, sub.score_sum, sub.scored, sub.max_score,"
    " sub.min_score, rec.total, rec.ready, (SELECT count(*) FROM session_review_broadcasts b"
    " WHERE b.session_id = $1)"
    " FROM (SELECT count(*) AS total,"
    "  count(*) FILTER (WHERE status IN ('submitted', 'reviewed')) AS submitted,"
    "  count(*) FILTER (WHERE status = 'reviewed') AS reviewed,"
    "  COALESCE(sum(score), 0)::bigint AS score_sum, count(score) AS scored,"
    "  max(score) AS max_score, min(score) AS min_score"
    "  FROM submissions WHERE session_id = $1) sub,"
    " (SELECT count(*) AS total, count(*) FILTER (WHERE status = 'completed') AS ready"
    "  FROM session_recordings WHERE session_id = $1) rec";

// Every terminal row of the session with its terminal's submission and that submission's file
// count, by seat number in byte order.
const std::string kSeatRowsSQL =
    "SELECT sd.seat_no, sd.device_id, sd.status, COALESCE(s.status, ''), s.score, " +
    pg::Micros("s.submitted_at") + ", " + pg::Micros("s.reviewed_at") +
    ", CASE WHEN s.id IS NULL THEN 0 ELSE (SELECT count(*) FROM submission_files f"
    " WHERE f.submission_id = s.id) END"
    " FROM session_devices sd"
    " LEFT JOIN submissions s ON s.session_id = sd.session_id AND s.device_id = sd.device_id"
    " WHERE sd.session_id = $1 ORDER BY sd.seat_no COLLATE \"C\", sd.id";

}  // namespace

// num / den to one decimal, halves away from zero, and 0 when den is not positive, so a rate with
// nothing to count reads 0. For 1 / 4: n is 10, (20 + 4) / 8 is 3, the result 0.3. The sign is
// taken off first, so negative values round as the mirror image of positive ones.
double RoundTenths(int64_t num, int64_t den) {
  if (den <= 0) return 0;
  const bool negative = num < 0;
  const int64_t n = (negative ? -num : num) * 10;
  const int64_t tenths = (2 * n + den) / (2 * den);
  return static_cast<double>(negative ? -tenths : tenths) / 10.0;
}

// Whole minutes, cut down: 119 seconds give 1. A session without an end is measured up to now; one
// not started, or with an end before its start, gives 0.
int64_t ComputeElapsedMinutes(const Session& s, Clock::time_point now) {
  if (!s.started_at) return 0;
  const Clock::time_point end = s.ended_at ? *s.ended_at : now;
  const int64_t minutes =
      std::chrono::duration_cast<std::chrono::minutes>(end - *s.started_at).count();
  return minutes < 0 ? 0 : minutes;
}

// The sum of max_score over the rubric's items. Items that are null or have no max_score are
// passed over, but one value of a wrong kind, such as 7.5 or a string, drops the whole sum: 30
// followed by "20" gives 100, not 30.
int64_t RubricMaxScore(std::string_view rubric_json) {
  constexpr int64_t kDefault = 100;
  if (rubric_json.empty()) return kDefault;
  // With false the parser reports bad text as a discarded value and does not throw.
  const nlohmann::json j = nlohmann::json::parse(rubric_json, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return kDefault;
  int64_t sum = 0;
  for (const auto& item : j) {
    if (item.is_null()) continue;
    if (!item.is_object()) return kDefault;
    auto it = item.find("max_score");
    if (it == item.end() || it->is_null()) continue;
    // is_number_integer is true for unsigned values too, and the parser stores a number without a
    // minus as unsigned, so this branch takes the negative ones.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      sum += it->get<int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      sum += static_cast<int64_t>(it->get<uint64_t>());
    } else {
      return kDefault;
    }
  }
  // An empty list, or items that add up to zero or less, also give 100.
  return sum > 0 ? sum : kDefault;
}

// Empty and 0 differ: a missing time leaves the seat out of the average, while a submission before
// the start counts as 0 seconds.
std::optional<int64_t> PracticeDurationSeconds(
    const std::optional<Clock::time_point>& started_at,
    const std::optional<Clock::time_point>& submitted_at) {
  if (!started_at || !submitted_at) return std::nullopt;
  const int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(*submitted_at - *started_at).count();
  return secs < 0 ? 0 : secs;
}

// A score on a boundary goes to the higher bucket. With full marks of 50, a score of 30 gives
// 3000, which is not below 60 × 50, so it counts in the second bucket.
std::vector<LessonReportBucket> BuildScoreDistribution(const std::vector<int64_t>& scores,
                                                       int64_t full_marks) {
  std::vector<LessonReportBucket> out = {
      {"不及格 (<60%)", 0}, {"及格 (60-79%)", 0}, {"良好 (80-89%)", 0}, {"优秀 (≥90%)", 0}};
  const int64_t full = full_marks > 0 ? full_marks : 100;
  for (int64_t score : scores) {
    // score / full below p % ⇔ score × 100 below p × full; exact in integers.
    const int64_t scaled = score * 100;
    if (scaled < 60 * full) {
      ++out[0].count;
    } else if (scaled < 80 * full) {
      ++out[1].count;
    } else if (scaled < 90 * full) {
      ++out[2].count;
    } else {
      ++out[3].count;
    }
  }
  return out;
}

// Seconds are cut to minutes first: 299 is 4 minutes and falls in the first bucket, 300 is 5 and
// falls in the second. Buckets without entries stay in the list with 0.
std::vector<LessonReportBucket> BuildDurationDistribution(const std::vector<int64_t>& seconds) {
  std::vector<LessonReportBucket> out = {
      {"<5 分钟", 0}, {"5-10 分钟", 0}, {"10-15 分钟", 0}, {"15-20 分钟", 0}, {"≥20 分钟", 0}};
  for (int64_t s : seconds) {
    const int64_t minutes = s / 60;
    if (minutes < 5) {
      ++out[0].count;
    } else if (minutes < 10) {
      ++out[1].count;
    } else if (minutes < 15) {
      ++out[2].count;
    } else if (minutes < 20) {
      ++out[3].count;
    } else {
      ++out[4].count;
    }
  }
  return out;
}

void EnrichLessonReportAnalytics(LessonSessionReport& report,
                                 const std::optional<Clock::time_point>& start,
                                 int64_t full_marks) {
  report.max_total_score = full_marks;
  // full × 0.6 rounded up, exactly: ⌈6 × full / 10⌉ (division cuts toward zero, which is the
  // ceiling for a negative quotient).
  const int64_t six = full_marks * 6;
  // For 33 full marks: 198 + 9 = 207, so the line is 20. With positive full marks this agrees with
  // the first score bucket, as 19 fails and 20 passes in both.
  report.pass_line = six > 0 ? (six + 9) / 10 : six / 10;

  std::vector<int64_t> durations;
  std::vector<int64_t> scores;
  int64_t pass = 0;
  int64_t fail = 0;
  for (LessonReportSeatRow& row : report.seat_rows) {
    // Depends on the two times alone, so work not yet reviewed counts in the durations.
    row.practice_duration_seconds = PracticeDurationSeconds(start, row.submitted_at);
    if (row.practice_duration_seconds) durations.push_back(*row.practice_duration_seconds);
    // Narrower than avg_score, max_score and min_score, which cover the scores of submissions in
    // every status.
    if (row.submission_status == "reviewed" && row.score) {
      scores.push_back(*row.score);
      if (*row.score >= report.pass_line) {
        ++pass;
      } else {
        ++fail;
      }
    }
  }
  report.pass_count = pass;
  report.fail_count = fail;
  if (!durations.empty()) {
    int64_t sum = 0;
    for (int64_t d : durations) sum += d;
    report.avg_duration_seconds = RoundTenths(sum, static_cast<int64_t>(durations.size()));
  }
  if (pass + fail > 0) {
    // Each rate is rounded by itself, so the two can add up to slightly more than 100: 1 of 16
    // gives 6.3 and 93.8.
    report.correct_rate = RoundTenths(pass * 100, pass + fail);
    report.error_rate = RoundTenths(fail * 100, pass + fail);
  }
  report.score_distribution = BuildScoreDistribution(scores, full_marks);
  report.duration_distribution = BuildDurationDistribution(durations);
}

LessonSessionReport GetLessonSessionReport(Store& store, int64_t session_id,
                                           Clock::time_point now) {
  const Session s = GetSession(store, session_id);
  LessonSessionReport rep;
  rep.session_id = s.id;
  rep.title = s.title;
  rep.session_type = s.session_type;
  rep.status = s.status;
  rep.experiment_name = s.experiment_name;
  rep.lab_name = s.lab_name;
  rep.grade = s.grade;
  rep.class_name = s.class_name;
  rep.teacher_name = s.teacher_name;
  rep.started_at = s.started_at;
  rep.ended_at = s.ended_at;
  rep.duration_minutes = s.duration_minutes;

  int64_t full_marks = 100;
  if (s.experiment_id) {
    // A rubric that cannot be read must not cost the whole report; an exception from reading the
    // session itself, above, does reach the caller.
    try {
      full_marks = RubricMaxScore(GetExperiment(store, *s.experiment_id).rubric_json);
    } catch (const std::exception& e) {
      SkipStep("read experiment rubric", e, {{"experiment_id", *s.experiment_id}});
      // A missing or unreadable experiment leaves full marks at 100.
    }
  }
  rep.elapsed_minutes = ComputeElapsedMinutes(s, now);

  // Aggregates without grouping give one row even for a session without submissions; the highest
  // and lowest score are then NULL and stay empty.
  const pg::Row c = store.pool.QueryRow(kCountsSQL, s.id);
  rep.submissions_total = c[0].as<int64_t>();
  rep.submissions_submitted = c[1].as<int64_t>();
  rep.submissions_reviewed = c[2].as<int64_t>();
  // Divided by the number of scores, not of submissions: 80, 90 and one unscored give 85.0.
  rep.avg_score = RoundTenths(c[3].as<int64_t>(), c[4].as<int64_t>());
  rep.max_score = pg::OptInt(c[5]);
  rep.min_score = pg::OptInt(c[6]);
  rep.recordings_total = c[7].as<int64_t>();
  rep.recordings_ready = c[8].as<int64_t>();
  rep.broadcasts_count = c[9].as<int64_t>();
  const FileDispatchTotals dispatch = FileDispatchReportTotals(store, s.id);
  rep.file_dispatch_tasks_total = dispatch.tasks;
  rep.file_dispatch_deliveries_total = dispatch.deliveries;
  rep.file_dispatch_success_rate =
      RoundTenths(dispatch.delivered * 100, rep.file_dispatch_deliveries_total);

  const SessionInteractionCounts totals = SessionInteractionTotals(store, s.id);
  rep.hand_raises_total = totals.hand_raises;
  rep.hand_raises_handled = totals.hand_raises_handled;
  rep.flowers_total = totals.flowers;
  rep.students_with_flowers = totals.seats_with_flowers;

  const PeerReviewTotals peer = PeerReviewReportTotals(store, s.id);
  rep.peer_review_assignments_total = peer.assignments;
  rep.peer_review_assignments_submitted = peer.submitted;
  rep.peer_review_participation_rate = RoundTenths(peer.submitted * 100, peer.assignments);
  rep.peer_review_avg_score = peer.avg_score;

  // Fetched once for the session and looked up by seat number below, instead of a query for each
  // seat.
  const std::map<std::string, SeatInteractionStats> by_seat = InteractionStatsBySeat(store, s.id);

  // A terminal without a submission still gives a row, with an empty submission status, no score
  // and 0 files.
  for (const auto& r : store.pool.Query(kSeatRowsSQL, s.id)) {
    LessonReportSeatRow row;
    row.seat_no = r[0].as<std::string>();
    row.device_id = r[1].as<std::string>();
    row.device_status = r[2].as<std::string>();
    row.submission_status = r[3].as<std::string>();
    row.score = pg::OptInt(r[4]);
    row.submitted_at = pg::OptTime(r[5]);
    row.reviewed_at = pg::OptTime(r[6]);
    row.file_count = r[7].as<int64_t>();
    if (auto it = by_seat.find(row.seat_no); it != by_seat.end()) {
      row.hand_raise_count = it->second.hand_raise_count;
      row.hand_raise_handled_count = it->second.hand_raise_handled_count;
      row.flower_count = it->second.flower_count;
    }
    rep.seat_rows.push_back(std::move(row));
  }
  rep.seats_total = static_cast<int64_t>(rep.seat_rows.size());

  EnrichLessonReportAnalytics(rep, s.started_at, full_marks);
  return rep;
}

}  // namespace orvella::repository
