#include "internal/repository/nodesync/file_logs.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

std::string StatusOf(pg::Result rows) {
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

// Completed recordings of finished sessions without a "success" row.
constexpr char kPendingRecordings[] =
    " FROM session_recordings r JOIN sessions s ON s.id = r.session_id"
    " WHERE r.status = 'completed' AND s.status = 'finished' AND NOT EXISTS (SELECT 1 FROM"
    " sync_recording_outbound_log l WHERE l.recording_id = r.id AND l.status = 'success')";

// Non-empty submission files of finished sessions without a "success" row.
constexpr char kPendingFiles[] =
    " FROM submission_files f JOIN submissions sub ON sub.id = f.submission_id"
    " JOIN sessions s ON s.id = sub.session_id"
    " WHERE f.size_bytes > 0 AND s.status = 'finished' AND NOT EXISTS (SELECT 1 FROM"
    " sync_submission_file_outbound_log l WHERE l.submission_file_id = f.id"
    " AND l.status = 'success')";

}  // namespace

std::string GetRecordingOutboundStatus(Store& store, int64_t recording_id) {
  return StatusOf(store.pool.Query(
      "SELECT status FROM sync_recording_outbound_log WHERE recording_id = $1", recording_id));
}

std::string GetSubmissionFileOutboundStatus(Store& store, int64_t submission_file_id) {
  return StatusOf(store.pool.Query(
      "SELECT status FROM sync_submission_file_outbound_log WHERE submission_file_id = $1",
      submission_file_id));
}

void UpsertRecordingOutboundLog(Store& store, int64_t recording_id, int64_t session_id,
                                const std::string& status, const std::string& error_message) {
  store.pool.Exec(
      "INSERT INTO sync_recording_outbound_log (recording_id, session_id, status, error_message,"
      " synced_at) VALUES ($1, $2, $3, $4, CASE WHEN $3 = 'success' THEN now() END)"
      " ON CONFLICT (recording_id) DO UPDATE SET status = EXCLUDED.status,"
      " error_message = EXCLUDED.error_message, synced_at = CASE WHEN EXCLUDED.status ="
      " 'success' THEN now() ELSE sync_recording_outbound_log.synced_at END",
      recording_id, session_id, status, error_message);
}

void UpsertSubmissionFileOutboundLog(Store& store, int64_t submission_file_id, int64_t session_id,
                                     const std::string& status, const std::string& error_message) {
  store.pool.Exec(
      "INSERT INTO sync_submission_file_outbound_log (submission_file_id, session_id, status,"
      " error_message, synced_at) VALUES ($1, $2, $3, $4, CASE WHEN $3 = 'success' THEN now()"
      " END) ON CONFLICT (submission_file_id) DO UPDATE SET status = EXCLUDED.status,"
      " error_message = EXCLUDED.error_message, synced_at = CASE WHEN EXCLUDED.status ="
      " 'success' THEN now() ELSE sync_submission_file_outbound_log.synced_at END",
      submission_file_id, session_id, status, error_message);
}

std::vector<SessionRecording> ListUnsyncedSessionRecordings(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT r.id, r.session_id, COALESCE(r.seat_id, 0), COALESCE(st.seat_no, ''), r.role,"
      " r.stream_name, r.bucket, r.object_key, r.status, r.size_bytes, r.error_message, " +
          pg::Micros("r.started_at") + ", " + pg::Micros("r.ended_at") +
          " FROM session_recordings r LEFT JOIN seats st ON st.id = r.seat_id"
          " WHERE r.session_id = $1 AND r.status = 'completed' AND NOT EXISTS (SELECT 1 FROM"
          " sync_recording_outbound_log l WHERE l.recording_id = r.id AND l.status = 'success')"
          " ORDER BY r.id",
      session_id);
  std::vector<SessionRecording> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    SessionRecording rec;
    rec.id = r[0].as<int64_t>();
    rec.session_id = r[1].as<int64_t>();
    rec.seat_id = r[2].as<int64_t>();
    rec.seat_no = r[3].as<std::string>();
    rec.role = r[4].as<std::string>();
    rec.stream_name = r[5].as<std::string>();
    rec.bucket = r[6].as<std::string>();
    rec.object_key = r[7].as<std::string>();
    rec.status = r[8].as<std::string>();
    rec.size_bytes = r[9].as<int64_t>();
    rec.error_message = r[10].as<std::string>();
    rec.started_at = pg::Time(r[11]);
    rec.ended_at = pg::OptTime(r[12]);
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<int64_t> ListSessionIDsWithPendingRecordingSync(Store& store) {
  std::vector<int64_t> out;
  for (const pg::Row& r : store.pool.Query(std::string("SELECT DISTINCT r.session_id") +
                                           kPendingRecordings + " ORDER BY r.session_id")) {
    out.push_back(r[0].as<int64_t>());
  }
  return out;
}

int64_t CountPendingRecordingSync(Store& store) {
  return store.pool.QueryRow(std::string("SELECT count(*)") + kPendingRecordings)[0].as<int64_t>();
}

std::vector<SubmissionFileToSync> ListUnsyncedSubmissionFiles(
    Store& store, int64_t session_id, FileRoleFilter filter,
    const std::vector<std::string>& priority_seats) {
  const char* role = filter == FileRoleFilter::kVideos        ? "videos"
                     : filter == FileRoleFilter::kAnswerCards ? "answer_cards"
                                                              : "all";
  pg::Result rows = store.pool.Query(
      std::string("SELECT f.id, sub.session_id, sub.id, f.file_role, f.bucket, f.object_key,"
                  " f.md5, f.size_bytes, f.content_type, sub.seat_no, sub.device_id") +
          kPendingFiles +
          " AND ($1::bigint <= 0 OR sub.session_id = $1)"
          " AND ($2 = 'all' OR ($2 = 'videos' AND f.file_role LIKE 'video%')"
          " OR ($2 = 'answer_cards' AND f.file_role = 'answer_card'))"
          " ORDER BY CASE WHEN sub.seat_no = ANY($3::text[]) THEN 0 ELSE 1 END,"
          " CASE f.file_role WHEN 'answer_card' THEN 0 WHEN 'video_microscope' THEN 1"
          " WHEN 'video_main' THEN 2 ELSE 3 END, f.id",
      session_id, std::string(role), pg::ArrayLiteral(priority_seats));
  std::vector<SubmissionFileToSync> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    out.push_back(SubmissionFileToSync{.file_id = r[0].as<int64_t>(),
                                       .session_id = r[1].as<int64_t>(),
                                       .submission_id = r[2].as<int64_t>(),
                                       .file_role = r[3].as<std::string>(),
                                       .bucket = r[4].as<std::string>(),
                                       .object_key = r[5].as<std::string>(),
                                       .md5 = r[6].as<std::string>(),
                                       .size_bytes = r[7].as<int64_t>(),
                                       .content_type = r[8].as<std::string>(),
                                       .seat_no = r[9].as<std::string>(),
                                       .device_id = r[10].as<std::string>()});
  }
  return out;
}

std::vector<int64_t> ListSessionIDsWithPendingSubmissionFileSync(Store& store) {
  std::vector<int64_t> out;
  for (const pg::Row& r : store.pool.Query(std::string("SELECT DISTINCT sub.session_id") +
                                           kPendingFiles + " ORDER BY sub.session_id")) {
    out.push_back(r[0].as<int64_t>());
  }
  return out;
}

int64_t CountPendingSubmissionFileSync(Store& store) {
  return store.pool.QueryRow(std::string("SELECT count(*)") + kPendingFiles)[0].as<int64_t>();
}

}  // namespace orvella::repository
