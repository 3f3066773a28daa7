/*
 * Builds the grading queue of an exam task and decides who may claim what in it. One query reads
 * the submissions with their candidate, alerts, file checks and taken places; a second adds the
 * viewer's own assignments. The claim fields are then worked out in memory from the round, the
 * review policy and the taken places, and ClaimableBy judges a claim from those results, so they
 * must be filled before it is asked.
 */
#include "internal/repository/grading/grading_queue.h"

#include <algorithm>
#include <unordered_map>

#include "internal/repository/grading/scope_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

RoundPlaces PlacesOfRound(int round, const std::string& review_policy) {
  if (round == 2) return {"arbitrator", 2};
  if (round == 3) return {"chief", 1};
  return {"grader", review_policy == "single" ? 1 : 2};
}

void FillClaimInfoWithPolicy(GradingQueueItem& item, const std::string& review_policy) {
  // A finalized item gets only its open count cleared; round, role and total keep what they held,
  // which on a freshly read item is 0, "" and 0.
  if (item.grading_status == kGradingFinalized) {
    item.claim_slots_open = 0;
    return;
  }
  // Round 0 means grading has not begun and is claimed as round 1. The queue's SQL counts taken
  // places with the same GREATEST(..., 1), so the two must change together or the count would
  // belong to another round.
  const int round = std::max(item.grading_round, 1);
  const RoundPlaces p = PlacesOfRound(round, review_policy);
  item.claim_round = round;
  item.claim_role = p.role;
  item.claim_slots_total = p.places;
  // More assignments than places can be on record: round 3 has one place, so two taken would give
  // -1, which is held at 0.
  item.claim_slots_open = std::max(p.places - item.places_taken, 0);
}

bool ClaimableBy(const ClaimFacts& f, const std::string& role, bool live) {
  if (f.finalized || f.alert_count > 0) return false;
  // Live grading skips the file check, as it also accepts sheets that are still uploading.
  if (!live && !f.md5_verified) return false;
  if (f.slots_open <= 0) return false;
  const bool handed_in =
      f.status == "submitted" || f.status == "reviewed" || (live && f.status == "uploading");
  if (!handed_in || f.holds_assignment) return false;
  // An empty role passes only where the round wants a grader; in round 2 or 3 it is refused.
  return role == f.claim_role || (role.empty() && f.claim_role == "grader");
}

bool ItemClaimableByUser(const GradingQueueItem& item, const std::string& role, bool live) {
  return ClaimableBy({.finalized = item.grading_status == kGradingFinalized,
                      .alert_count = item.alert_count,
                      .md5_verified = item.md5_verified,
                      .slots_open = item.claim_slots_open,
                      .status = item.status,
                      .holds_assignment = item.my_assignment.has_value(),
                      .claim_role = item.claim_role},
                     role, live);
}

std::vector<GradingQueueItem> ListGradingQueueItems(Store& store, const GradingQueueQuery& q,
                                                    const GradingConfig& config) {
  // The select list is read by position below, so a column added or moved here shifts the r[n]
  // indexes there. Of the parameters, $3 at 0 or less means every session, $4 is the live switch,
  // and a non-empty $5 replaces the status and session-state conditions, though task, group and
  // session still apply. A submission without files, or whose files carry no md5, counts as
  // verified, because only a file with an unverified md5 makes the NOT EXISTS false.
  static const std::string kSql =
      "SELECT b.id, b.session_id, COALESCE(sl.slot_no, 0), COALESCE(b.seat_no, ''),"
      " COALESCE(c.name, ''), COALESCE(c.student_no, ''), COALESCE(c.id_card_no, ''),"
      " COALESCE(c.class_name, ''), COALESCE(c.grade, ''), COALESCE(c.exam_subject, ''),"
      " COALESCE(qb.name, ''), COALESCE(c.exam_site_name, ''), COALESCE(c.home_school_name, ''),"
      " b.status, COALESCE(b.grading_status, 'pending'), COALESCE(b.grading_round, 0),"
      " b.score, b.final_score, COALESCE(ru.display_name, ''),"
      " COALESCE(fl.flagged, false), COALESCE(fl.reason, ''),"
      " (SELECT count(*) FROM grading_alerts a WHERE a.submission_id = b.id"
      "   AND NOT a.acknowledged),"
      " NOT EXISTS (SELECT 1 FROM submission_files sf WHERE sf.submission_id = b.id"
      "   AND COALESCE(sf.md5, '') <> '' AND NOT sf.md5_verified),"
      " COALESCE(b.rubric_scores::text, ''),"
      " (SELECT count(*) FROM grading_assignments ga WHERE ga.submission_id = b.id"
      "   AND ga.round_no = GREATEST(COALESCE(b.grading_round, 0), 1)"
      "   AND ga.status IN ('pending', 'submitted'))"
      " FROM submissions b JOIN sessions s ON s.id = b.session_id" +
      grading::SubmissionExamJoins("b") +
      " LEFT JOIN question_banks qb ON qb.id = c.question_bank_id"
      " LEFT JOIN users ru ON ru.id = b.reviewed_by"
      " LEFT JOIN LATERAL (SELECT f2.flagged, f2.reason FROM session_seat_flags f2"
      "   WHERE f2.session_id = b.session_id AND f2.seat_no = b.seat_no AND f2.flagged"
      "   LIMIT 1) fl ON true"
      " WHERE" +
      grading::InTaskGroup("$1", "$2") +
      " AND ($3 <= 0 OR b.session_id = $3)"
      " AND (CASE WHEN cardinality($5::bigint[]) > 0 THEN b.id = ANY($5::bigint[])"
      "  ELSE (b.status IN ('submitted', 'reviewed') OR ($4 AND b.status = 'uploading'))"
      "   AND ($4 OR s.status = 'finished') END)"
      " ORDER BY COALESCE(sl.slot_no, 0), b.seat_no, b.id";
  pg::Result rows = store.pool.Query(kSql, q.exam_task_id, q.exam_group_id, q.session_id, q.live,
                                     pg::IntArrayLiteral(q.submission_ids));
  std::vector<GradingQueueItem> items;
  items.reserve(rows.size());
  std::vector<int64_t> ids;
  for (const pg::Row& r : rows) {
    GradingQueueItem it;
    it.submission_id = pg::Int(r[0]);
    it.session_id = pg::Int(r[1]);
    it.slot_no = static_cast<int>(pg::Int(r[2]));
    it.seat_no = pg::Text(r[3]);
    it.student_name = pg::Text(r[4]);
    it.student_no = pg::Text(r[5]);
    it.id_card_no = pg::Text(r[6]);
    it.class_name = pg::Text(r[7]);
    it.grade = pg::Text(r[8]);
    it.subject = pg::Text(r[9]);
    it.paper_name = pg::Text(r[10]);
    it.exam_site_name = pg::Text(r[11]);
    it.home_school = pg::Text(r[12]);
    it.status = pg::Text(r[13]);
    it.grading_status = pg::Text(r[14]);
    it.grading_round = static_cast<int>(pg::Int(r[15]));
    it.score = pg::OptInt(r[16]);
    it.final_score = pg::OptInt(r[17]);
    it.reviewer_name = pg::Text(r[18]);
    it.flagged = pg::Bool(r[19]);
    it.flag_reason = pg::Text(r[20]);
    it.alert_count = static_cast<int>(pg::Int(r[21]));
    it.has_alert = it.alert_count > 0;
    it.md5_verified = pg::Bool(r[22]);
    it.rubric_scores = pg::Text(r[23]);
    it.places_taken = static_cast<int>(pg::Int(r[24]));
    ids.push_back(it.submission_id);
    items.push_back(std::move(it));
  }
  // Assignments are fetched for all items in one statement rather than one per item; without a
  // viewer or items it is not sent.
  if (q.viewer_id != 0 && !items.empty()) {
    std::unordered_map<int64_t, GradingAssignment> mine;
    for (GradingAssignment& a : ListUserLatestAssignments(store, q.viewer_id, ids)) {
      // The ID is copied out first because the assignment is moved from in the same call. If a
      // submission came back twice, emplace would keep the first.
      const int64_t sub = a.submission_id;
      mine.emplace(sub, std::move(a));
    }
    for (GradingQueueItem& it : items) {
      if (auto found = mine.find(it.submission_id); found != mine.end()) {
        it.my_assignment = found->second;
      }
    }
  }
  // Needs places_taken, so it runs after the rows are read.
  for (GradingQueueItem& it : items) FillClaimInfoWithPolicy(it, config.review_policy);
  return items;
}

std::vector<int64_t> ListOpenGradingSubmissions(Store& store, int64_t exam_task_id) {
  // An unset grading status is read as pending; a bare NULL <> 'finalized' would not be true and
  // would drop the submission from the list.
  static const std::string kSql =
      "SELECT b.id FROM submissions b JOIN LATERAL " + ExamScopeSQL("b.session_id") +
      " f ON true WHERE f.task_id = $1 AND b.status IN ('submitted', 'reviewed')"
      " AND COALESCE(b.grading_status, 'pending') <> 'finalized' ORDER BY b.id";
  std::vector<int64_t> ids;
  for (const pg::Row& r : store.pool.Query(kSql, exam_task_id)) ids.push_back(pg::Int(r[0]));
  return ids;
}

}  // namespace orvella::repository
