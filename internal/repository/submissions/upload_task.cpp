/*
 * Stores upload tasks and turns a finished one into a file of a submission. A task is inserted as
 * pending and later marked failed or completed; neither of those updates touches a task that is
 * already completed. The counts and the list per terminal share one SQL condition on the task's
 * age, so an old task drops out of them without any change of its status. Completion is the one
 * operation here that writes two tables, and it does so in a single transaction.
 */
#include "internal/repository/submissions/upload_task.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// Whether a task's presigned URL is still valid, as SQL over "t".
std::string StillValid() {
  // Callers must alias upload_tasks as "t". The age is measured by the database's clock and the
  // comparison is strict: with 15 minutes, a task created at 12:00 counts until just before 12:15.
  return "t.created_at > now() - make_interval(mins => " +
         std::to_string(kUploadTaskURLLifetime.count()) + ")";
}

}  // namespace

void CreateUploadTask(Store& store, const UploadTask& task) {
  store.pool.Exec(
      "INSERT INTO upload_tasks (id, device_id, session_id, file_role, bucket, object_key,"
      " content_type, status) VALUES ($1, $2, $3, $4, $5, $6, $7, 'pending')",
      task.id, task.device_id, task.session_id, task.file_role, task.bucket, task.object_key,
      task.content_type);
}

UploadTask GetUploadTask(Store& store, std::string_view upload_id) {
  // The column order is a contract with the numbered reads below; a column added in the middle
  // shifts every index after it. The last one is selected through pg::Micros and read back through
  // pg::Time.
  static const std::string kSql =
      "SELECT t.id, t.device_id, t.session_id, t.file_role, t.bucket, t.object_key,"
      " t.content_type, t.status, " +
      pg::Micros("t.created_at") + " FROM upload_tasks t WHERE t.id = $1";
  pg::Result rows = store.pool.Query(kSql, upload_id);
  if (rows.empty()) throw UploadTaskNotFound();
  const auto& r = rows[0];
  UploadTask t;
  t.id = r[0].as<std::string>();
  t.device_id = r[1].as<std::string>();
  t.session_id = r[2].as<int64_t>();
  t.file_role = r[3].as<std::string>();
  t.bucket = r[4].as<std::string>();
  t.object_key = r[5].as<std::string>();
  t.content_type = r[6].as<std::string>();
  t.status = r[7].as<std::string>();
  t.created_at = pg::Time(r[8]);
  return t;
}

int64_t CountPendingUploadTasks(Store& store) {
  static const std::string kSql =
      "SELECT count(*) FROM upload_tasks t WHERE t.status = 'pending' AND " + StillValid();
  return store.pool.QueryRow(kSql)[0].as<int64_t>();
}

int64_t CountActiveUploadTasks(Store& store) {
  static const std::string kSql =
      "SELECT count(*) FROM upload_tasks t WHERE t.status IN ('pending', 'uploading') AND " +
      StillValid();
  return store.pool.QueryRow(kSql)[0].as<int64_t>();
}

std::vector<TerminalUploadSlots> ActiveUploadSlotsOfRunningSessions(Store& store) {
  // The session's status is checked on top of the task's, so an unexpired slot of a session that
  // is not running is left out. A terminal without such slots is absent from the result, not
  // listed with 0.
  static const std::string kSql =
      "SELECT t.device_id, count(*) FROM upload_tasks t JOIN sessions s ON s.id = t.session_id"
      " WHERE t.status IN ('pending', 'uploading') AND " +
      StillValid() + " AND s.status = 'running' GROUP BY t.device_id ORDER BY t.device_id";
  std::vector<TerminalUploadSlots> out;
  for (const auto& r : store.pool.Query(kSql)) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>()});
  }
  return out;
}

bool MarkUploadTaskFailed(Store& store, std::string_view upload_id) {
  // One statement: the update of a task not completed, and whether the task exists at all.
  pg::Row r = store.pool.QueryRow(
      "WITH upd AS (UPDATE upload_tasks SET status = 'failed', updated_at = now()"
      "  WHERE id = $1 AND status <> 'completed' RETURNING id)"
      " SELECT (SELECT count(*) FROM upd), EXISTS (SELECT 1 FROM upload_tasks WHERE id = $1)",
      upload_id);
  // The first column counts updated rows, the second tells whether the ID exists. A completed task
  // reads as 0 and true and ends in the final return false; an unknown ID reads as 0 and false and
  // throws. A task that had already failed matches the update again and returns true.
  if (r[0].as<int64_t>() > 0) return true;
  if (!r[1].as<bool>()) throw UploadTaskNotFound();
  return false;
}

bool CompleteUploadTaskWithFile(Store& store, std::string_view upload_id,
                                const UploadCompletion& done) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // The status condition also settles two completions at once. The second waits for the first
    // one's row lock, then finds the task completed and matches nothing. A task marked failed can
    // still be completed here.
    pg::Result task =
        pg::Exec(tx,
                 "UPDATE upload_tasks SET status = 'completed', md5 = $2, size_bytes = $3,"
                 " completed_at = now(), updated_at = now() WHERE id = $1 AND status <> 'completed'"
                 " RETURNING file_role, bucket, object_key, content_type",
                 upload_id, done.server_md5, done.size_bytes);
    // No row updated has two causes, so a second query separates an unknown ID from a repeated
    // completion.
    if (task.empty()) {
      if (pg::Exec(tx, "SELECT 1 FROM upload_tasks WHERE id = $1", upload_id).empty()) {
        throw UploadTaskNotFound();
      }
      return false;  // completed before: no second file
    }
    // Role, bucket, key and content type come from the task row returned above, so the file always
    // describes the object the task was created for.
    pg::Exec(tx,
             "INSERT INTO submission_files (submission_id, file_role, bucket, object_key, md5,"
             " size_bytes, content_type, server_md5, md5_verified, media_width, media_height,"
             " video_codec, video_duration_ms)"
             " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
             done.submission_id, task[0][0].as<std::string>(), task[0][1].as<std::string>(),
             task[0][2].as<std::string>(), done.client_md5, done.size_bytes,
             task[0][3].as<std::string>(), done.server_md5, done.md5_verified, done.media_width,
             done.media_height, done.video_codec, done.video_duration_ms);
    return true;
  });
}

}  // namespace orvella::repository
