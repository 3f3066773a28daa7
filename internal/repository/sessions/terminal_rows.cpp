/*
 * Writes the session_devices rows that follow a terminal through a session: enrolment, exam start,
 * hand-in, and the resets for a retake or reopen. Status moves from 'idle' to 'running' to
 * 'submitted', and the resets lead back to 'idle'. Each function issues a single UPDATE or upsert,
 * on the pool or in the caller's transaction, so the conditions are decided in SQL and not by a
 * read beforehand.
 */
#include "internal/repository/sessions/terminal_rows.h"

#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Without a status condition, a row already submitted matches too and has its updated_at renewed.
constexpr char kDevicesSubmittedSql[] =
    "UPDATE session_devices SET status = 'submitted', updated_at = now()"
    " WHERE session_id = $1 AND device_id = $2";

// Rows already submitted are skipped and keep their updated_at, so repeating the call changes
// nothing more.
constexpr char kAllDevicesSubmittedSql[] =
    "UPDATE session_devices SET status = 'submitted', updated_at = now()"
    " WHERE session_id = ANY($1::bigint[]) AND status <> 'submitted'";

// The IDs travel as one text parameter, which the statement casts to bigint[]; one SQL text thus
// serves a list of any length.
std::string SessionIDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return pg::ArrayLiteral(texts);
}

}  // namespace

SessionDevice EnsureSessionDeviceForExam(Store& store, int64_t session_id,
                                         std::string_view device_id, std::optional<int64_t> seat_id,
                                         std::string_view seat_no) {
  // EXCLUDED is the row offered and sd the one stored. With seat 5 and 'A1' stored, a call with no
  // seat and a blank number keeps both, while seat 6 with a blank number gives 6 and 'A1'. The
  // conflict target needs a unique key over session_id and device_id.
  static const std::string kSql =
      "INSERT INTO session_devices AS sd (session_id, device_id, seat_id, seat_no, status)"
      " VALUES ($1, $2, $3, $4, 'idle')"
      " ON CONFLICT (session_id, device_id) DO UPDATE SET"
      "   seat_id = COALESCE(EXCLUDED.seat_id, sd.seat_id),"
      "   seat_no = CASE WHEN EXCLUDED.seat_no <> '' THEN EXCLUDED.seat_no ELSE sd.seat_no END,"
      "   updated_at = now()"
      " RETURNING " +
      SessionDeviceColumns();
  pg::Result rows =
      store.pool.Query(kSql, session_id, device_id, seat_id, text::TrimSpace(seat_no));
  // DO UPDATE returns a row on insert and on conflict alike, so there is a first row to read.
  return ScanSessionDevice(rows.at(0));
}

std::chrono::system_clock::time_point EnsureSessionDeviceExamStarted(Store& store, int64_t row_id) {
  // COALESCE keeps the first stamp, so a second call returns the original start time and cannot
  // extend the exam. RETURNING reads the value after the update.
  static const std::string kSql =
      "UPDATE session_devices SET exam_started_at = COALESCE(exam_started_at, now()),"
      " status = CASE WHEN status = 'idle' THEN 'running' ELSE status END, updated_at = now()"
      " WHERE id = $1 RETURNING " +
      pg::Micros("exam_started_at");
  pg::Result rows = store.pool.Query(kSql, row_id);
  if (rows.empty()) throw NotFound();
  return pg::Time(rows[0][0]);
}

void SetSessionDeviceVerifiedCandidate(Store& store, int64_t row_id, int64_t candidate_id) {
  // A later call replaces the candidate but keeps the start time, and a status other than 'idle'
  // is left alone.
  const uint64_t changed = store.pool.Exec(
      "UPDATE session_devices SET verified_candidate_id = $2,"
      " exam_started_at = COALESCE(exam_started_at, now()),"
      " status = CASE WHEN status = 'idle' THEN 'running' ELSE status END, updated_at = now()"
      " WHERE id = $1",
      row_id, candidate_id);
  if (changed == 0) throw NotFound();
}

void SubmitSessionDevice(Store& store, int64_t session_id, std::string_view device_id) {
  // The number of changed rows is not looked at: an unknown terminal or one already submitted
  // passes silently.
  store.pool.Exec(
      "UPDATE session_devices SET status = 'submitted', updated_at = now()"
      " WHERE session_id = $1 AND device_id = $2 AND status <> 'submitted'",
      session_id, device_id);
}

void ReopenSubmittedSessionDevices(Store& store, int64_t session_id) {
  store.pool.Exec(
      "UPDATE session_devices SET status = 'running', updated_at = now()"
      " WHERE session_id = $1 AND status = 'submitted'",
      session_id);
}

bool ResetSessionDeviceForRetake(pg::Tx& tx, int64_t row_id) {
  // The update has no status condition, so false means that no row has this ID.
  return pg::Exec(tx,
                  "UPDATE session_devices SET verified_candidate_id = NULL,"
                  " exam_started_at = NULL, exam_personal_timing = TRUE, status = 'idle',"
                  " updated_at = now() WHERE id = $1",
                  row_id)
             .affected_rows() > 0;
}

void ResetSessionDevicesForReopen(pg::Tx& tx, int64_t session_id) {
  // Unlike the retake reset, this keeps the verified candidate and the personal timing flag.
  pg::Exec(tx,
           "UPDATE session_devices SET status = 'idle', exam_started_at = NULL, updated_at = now()"
           " WHERE session_id = $1",
           session_id);
}

void MarkSessionDeviceSubmitted(Store& store, int64_t session_id, std::string_view device_id) {
  store.pool.Exec(kDevicesSubmittedSql, session_id, device_id);
}

void MarkSessionDevicesSubmitted(Store& store, const std::vector<int64_t>& session_ids) {
  store.pool.Exec(kAllDevicesSubmittedSql, SessionIDArray(session_ids));
}

void MarkSessionDevicesSubmitted(pg::Tx& tx, const std::vector<int64_t>& session_ids) {
  pg::Exec(tx, kAllDevicesSubmittedSql, SessionIDArray(session_ids));
}

}  // namespace orvella::repository
