/*
 * Writes one log row per call and counts a candidate's failed automatic attempts from those same
 * rows, so no separate counter has to be kept in step.
 */
#include "internal/repository/examday/exam_face_log.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

void InsertFaceVerifyLog(Store& store, const FaceVerifyLog& log) {
  store.pool.Exec(
      "INSERT INTO face_verify_logs (session_id, session_device_id, exam_candidate_id, mode,"
      " similarity, threshold, passed, probe_object_key, fail_reason, verified_by)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
      log.session_id, log.session_device_id, log.exam_candidate_id, log.mode, log.similarity,
      log.threshold, log.passed, log.probe_object_key, log.fail_reason, log.verified_by);
}

// The mode is spelled out in the SQL and has to stay equal to kFaceModeAuto; rows of the other
// modes do not count, whether passed or not.
int64_t CountFailedAutoFaceAttempts(Store& store, int64_t session_id, int64_t candidate_id) {
  return pg::Int(store.pool.QueryRow(
      "SELECT count(*) FROM face_verify_logs WHERE session_id = $1 AND exam_candidate_id = $2"
      " AND mode = 'auto' AND NOT passed",
      session_id, candidate_id)[0]);
}

}  // namespace orvella::repository
