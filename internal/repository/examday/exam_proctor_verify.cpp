/*
 * Supplies the database steps behind a proctor's confirmation of who sits at a seat. The two
 * lookups give the device row and candidate IDs that the log insert takes, and both throw NotFound
 * on an empty result. Each function runs at most one statement straight on the store's pool, so a
 * caller gets no shared transaction across them.
 */
#include "internal/repository/examday/exam_proctor_verify.h"

#include <string>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// The match is exact and case-sensitive; an empty or unknown mode does not verify.
bool ExamIdentityModeVerifies(std::string_view mode) {
  return mode == "face" || mode == "face_assist" || mode == "account";
}

int64_t SessionDeviceIDBySeat(Store& store, int64_t session_id, std::string_view seat_no) {
  pg::Result rows = store.pool.Query(
      "SELECT id FROM session_devices WHERE session_id = $1 AND seat_no = $2 ORDER BY id LIMIT 1",
      session_id, std::string(seat_no));
  if (rows.empty()) throw NotFound();
  return pg::Int(rows[0][0]);
}

SeatCandidate FindSeatCandidate(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                std::string_view seat_no, std::string_view student_no,
                                std::string_view name) {
  const std::string seat(text::TrimSpace(seat_no));
  const std::string number(text::TrimSpace(student_no));
  const std::string who(text::TrimSpace(name));
  // Half an identity is not used: number "S1" with a blank name at seat "07" searches for seat
  // "07" and ignores "S1".
  const bool named = !number.empty() && !who.empty();
  pg::Result rows = store.pool.Query(
      "SELECT id, student_no, name FROM exam_candidates"
      " WHERE exam_task_id = $1 AND exam_group_id = $2"
      "   AND (CASE WHEN $3 THEN student_no = $4 AND name = $5 ELSE seat_no = $6 END)"
      " ORDER BY id LIMIT 1",
      exam_task_id, exam_group_id, named, number, who, seat);
  if (rows.empty()) throw NotFound();
  return SeatCandidate{pg::Int(rows[0][0]), pg::Text(rows[0][1]), pg::Text(rows[0][2])};
}

void InsertProctorVerifyLog(Store& store, int64_t session_id, int64_t session_device_id,
                            int64_t exam_candidate_id) {
  // Similarity and threshold are NULL, not 0, because no face comparison was measured.
  store.pool.Exec(
      "INSERT INTO face_verify_logs (session_id, session_device_id, exam_candidate_id, mode,"
      " similarity, threshold, passed, probe_object_key, fail_reason, verified_by)"
      " VALUES ($1, $2, $3, 'proctor', NULL, NULL, true, '', '', 'proctor')",
      session_id, session_device_id, exam_candidate_id);
}

}  // namespace orvella::repository
