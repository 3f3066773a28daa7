/*
 * Records files staged for a session, turns chosen ones into a dispatch task, and tracks each
 * file's delivery to each device. Creating a task copies the staged rows into task files and adds
 * one delivery for every pair of file and target device, in one transaction. Deliveries then move
 * on through the status updates, notices and retries further down, and summaries count them. Task
 * creation locks staged rows for share and deletion locks them for update, so the two cannot
 * overlap on a row. Shared column lists are read back by position, so list and reader change
 * together.
 */
#include "internal/repository/filedispatch/file_dispatch.h"

#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// ---- Row readers

const std::string& StagedColumns() {
  // Built once, on the first call. The columns carry the alias s, so a query using them has to
  // name its source s.
  static const std::string kCols =
      "s.id, s.session_id, s.file_name, s.content_type, s.object_key, s.bucket, s.md5,"
      " s.sha256, s.size_bytes, s.created_by, " +
      pg::Micros("s.created_at");
  return kCols;
}

FileDispatchStagedFile ScanStaged(const pg::Row& r) {
  FileDispatchStagedFile s;
  s.id = r[0].as<int64_t>();
  s.session_id = r[1].as<int64_t>();
  s.file_name = r[2].as<std::string>();
  s.content_type = r[3].as<std::string>();
  s.object_key = r[4].as<std::string>();
  s.bucket = r[5].as<std::string>();
  s.md5 = r[6].as<std::string>();
  s.sha256 = r[7].as<std::string>();
  s.size_bytes = r[8].as<int64_t>();
  s.created_by = pg::OptInt(r[9]);
  s.created_at = pg::Time(r[10]);
  return s;
}

std::vector<FileDispatchStagedFile> ScanStagedFiles(const pg::Result& rows) {
  std::vector<FileDispatchStagedFile> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanStaged(r));
  return out;
}

const std::string& TaskColumns() {
  // target_seat_nos is cast to text so that DecodeSeatNos can parse it. These eight columns take
  // indexes 0 to 7, which fixes where the counts of a summary begin.
  static const std::string kCols =
      "t.id, t.session_id, t.title, t.post_action, t.target_seat_nos::text, t.status,"
      " t.created_by, " +
      pg::Micros("t.created_at");
  return kCols;
}

// The stored JSON of a target list: SQL NULL and JSON null read as none.
std::optional<std::vector<std::string>> DecodeSeatNos(const pg::Field& f) {
  const std::string raw = pg::Text(f);
  if (raw.empty()) return std::nullopt;
  // With exceptions turned off, text that is not valid JSON gives a discarded value; it fails the
  // array test and reads as none, so one bad list does not stop a listing.
  nlohmann::json j = nlohmann::json::parse(raw, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  // Elements that are not strings are dropped: ["A1", 2] reads as A1 alone. An empty array gives
  // an empty list, not nullopt.
  for (const auto& v : j) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

FileDispatchTask ScanTask(const pg::Row& r) {
  FileDispatchTask t;
  t.id = r[0].as<int64_t>();
  t.session_id = r[1].as<int64_t>();
  t.title = r[2].as<std::string>();
  t.post_action = r[3].as<std::string>();
  t.target_seat_nos = DecodeSeatNos(r[4]);
  t.status = r[5].as<std::string>();
  t.created_by = pg::OptInt(r[6]);
  t.created_at = pg::Time(r[7]);
  return t;
}

// A task's columns with its six counts.
const std::string& SummarySelect() {
  // An aggregate without GROUP BY yields exactly one row, so the cross join keeps a task that has
  // no deliveries, with zero counts. Opened deliveries count as downloaded too: 2 files on 3
  // devices make a total of 6 and 3 targets, and with two downloaded and one opened the counts are
  // 3 and 1.
  static const std::string kSql =
      "SELECT " + TaskColumns() +
      ", (SELECT count(*) FROM file_dispatch_files f WHERE f.task_id = t.id),"
      " dc.targets, dc.total, dc.downloaded, dc.opened, dc.failed"
      " FROM file_dispatch_tasks t"
      " CROSS JOIN LATERAL (SELECT count(DISTINCT d.device_id) AS targets, count(*) AS total,"
      "  count(*) FILTER (WHERE d.status IN ('downloaded', 'opened')) AS downloaded,"
      "  count(*) FILTER (WHERE d.status = 'opened') AS opened,"
      "  count(*) FILTER (WHERE d.status = 'failed') AS failed"
      "  FROM file_dispatch_deliveries d WHERE d.task_id = t.id) dc";
  return kSql;
}

filedispatch::TaskSummary ScanSummary(const pg::Row& r) {
  const FileDispatchTask t = ScanTask(r);
  filedispatch::TaskSummary s;
  s.id = t.id;
  s.session_id = t.session_id;
  s.title = t.title;
  s.post_action = t.post_action;
  s.target_seat_nos = t.target_seat_nos;
  s.status = t.status;
  // The summary carries whole seconds, so any fraction in the stored time is cut off.
  s.created_at =
      std::chrono::duration_cast<std::chrono::seconds>(t.created_at.time_since_epoch()).count();
  s.files_count = r[8].as<int64_t>();
  s.targets_count = r[9].as<int64_t>();
  s.deliveries_total = r[10].as<int64_t>();
  s.deliveries_downloaded = r[11].as<int64_t>();
  s.deliveries_opened = r[12].as<int64_t>();
  s.deliveries_failed = r[13].as<int64_t>();
  return s;
}

const std::string& DeliverySelect() {
  // Inner joins bring in the file and the task, so callers can filter and sort on d, f and t.
  // Columns added before the end renumber ScanDeliveries.
  static const std::string kSql =
      "SELECT d.id, d.task_id, d.file_id, d.device_id, d.seat_no, d.status, d.bytes_received,"
      " d.error_message, " +
      pg::Micros("d.notified_at") + ", " + pg::Micros("d.downloaded_at") + ", " +
      pg::Micros("d.opened_at") + ", " + pg::Micros("d.updated_at") +
      ", f.file_name, f.content_type, f.object_key, f.bucket, f.md5, f.size_bytes,"
      " t.post_action, t.title, f.sha256, f.sort_order"
      " FROM file_dispatch_deliveries d"
      " JOIN file_dispatch_files f ON f.id = d.file_id"
      " JOIN file_dispatch_tasks t ON t.id = d.task_id";
  return kSql;
}

std::vector<FileDispatchDelivery> ScanDeliveries(const pg::Result& rows) {
  std::vector<FileDispatchDelivery> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    FileDispatchDelivery d;
    d.id = r[0].as<int64_t>();
    d.task_id = r[1].as<int64_t>();
    d.file_id = r[2].as<int64_t>();
    d.device_id = r[3].as<std::string>();
    d.seat_no = r[4].as<std::string>();
    d.status = r[5].as<std::string>();
    d.bytes_received = r[6].as<int64_t>();
    d.error_message = r[7].as<std::string>();
    d.notified_at = pg::OptTime(r[8]);
    d.downloaded_at = pg::OptTime(r[9]);
    d.opened_at = pg::OptTime(r[10]);
    d.updated_at = pg::Time(r[11]);
    d.file_name = r[12].as<std::string>();
    d.content_type = r[13].as<std::string>();
    d.object_key = r[14].as<std::string>();
    d.bucket = r[15].as<std::string>();
    d.md5 = r[16].as<std::string>();
    d.size_bytes = r[17].as<int64_t>();
    d.post_action = r[18].as<std::string>();
    d.task_title = r[19].as<std::string>();
    d.sha256 = r[20].as<std::string>();
    d.sort_order = r[21].as<int>();
    out.push_back(std::move(d));
  }
  return out;
}

std::string IDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return pg::ArrayLiteral(texts);
}

}  // namespace

// ---- Staged files

FileDispatchStagedFile CreateFileDispatchStagedFile(Store& store, const NewStagedFile& in) {
  return CreateFileDispatchStagedFiles(store, {in}).at(0);
}

std::vector<FileDispatchStagedFile> CreateFileDispatchStagedFiles(
    Store& store, const std::vector<NewStagedFile>& in) {
  if (in.empty()) return {};
  // Element i of each list belongs to file i, so unnest can rebuild the rows. A single insert
  // stores the batch whole or not at all.
  std::vector<std::string> sessions, names, types, keys, buckets, md5s, shas, sizes;
  std::vector<std::string> creators;
  for (const NewStagedFile& f : in) {
    sessions.push_back(std::to_string(f.session_id));
    names.push_back(f.file_name);
    types.push_back(f.content_type);
    keys.push_back(f.object_key);
    buckets.push_back(f.bucket);
    md5s.push_back(f.md5);
    shas.push_back(f.sha256);
    sizes.push_back(std::to_string(f.size_bytes));
    // Each list needs an entry per file, so an empty string marks a missing creator and NULLIF
    // makes it NULL before the cast; hence creators travel as text.
    creators.push_back(f.created_by ? std::to_string(*f.created_by) : std::string());
  }
  // The IDs come from the sequence in the order of the ordinality, so reading the rows back by
  // ascending ID gives the input order.
  static const std::string kSql =
      "WITH ins AS (INSERT INTO file_dispatch_staged_files (session_id, file_name, content_type,"
      " object_key, bucket, md5, sha256, size_bytes, created_by)"
      " SELECT u.session_id, u.file_name, u.content_type, u.object_key, u.bucket, u.md5,"
      " u.sha256, u.size_bytes, NULLIF(u.created_by, '')::bigint"
      " FROM unnest($1::bigint[], $2::text[], $3::text[], $4::text[], $5::text[], $6::text[],"
      " $7::text[], $8::bigint[], $9::text[]) WITH ORDINALITY"
      " AS u(session_id, file_name, content_type, object_key, bucket, md5, sha256, size_bytes,"
      " created_by, ord) ORDER BY u.ord RETURNING *)"
      " SELECT " +
      StagedColumns() + " FROM ins s ORDER BY s.id";
  return ScanStagedFiles(store.pool.Query(
      kSql, pg::ArrayLiteral(sessions), pg::ArrayLiteral(names), pg::ArrayLiteral(types),
      pg::ArrayLiteral(keys), pg::ArrayLiteral(buckets), pg::ArrayLiteral(md5s),
      pg::ArrayLiteral(shas), pg::ArrayLiteral(sizes), pg::ArrayLiteral(creators)));
}

// Staging the same upload twice gives back the first row, even when the second call brings other
// file details. The rule covers only non-empty upload IDs; with an empty one each call inserts a
// new row.
FileDispatchStagedFile StageFileDispatchUpload(Store& store, const NewStagedFile& in,
                                               std::string_view upload_id) {
  // The slot's row already there (committed, or committed while this insert waited on it) makes
  // the insert write nothing; it is then read in a statement of its own, which sees it.
  static const std::string kSql =
      "INSERT INTO file_dispatch_staged_files AS s (session_id, file_name, content_type,"
      " object_key, bucket, md5, sha256, size_bytes, created_by, upload_id)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
      " ON CONFLICT (session_id, upload_id) WHERE upload_id <> '' DO NOTHING"
      " RETURNING " +
      StagedColumns();
  pg::Result rows =
      store.pool.Query(kSql, in.session_id, in.file_name, in.content_type, in.object_key, in.bucket,
                       in.md5, in.sha256, in.size_bytes, in.created_by, std::string(upload_id));
  if (!rows.empty()) return ScanStaged(rows[0]);
  std::optional<FileDispatchStagedFile> first =
      FindFileDispatchStagedByUploadID(store, in.session_id, upload_id);
  if (!first) throw NotFound();  // the first row went away meanwhile
  return *first;
}

std::optional<FileDispatchStagedFile> FindFileDispatchStagedByUploadID(Store& store,
                                                                       int64_t session_id,
                                                                       std::string_view upload_id) {
  // Rows with an empty upload ID are outside the conflict rule, so several may share a session and
  // an empty ID names none of them.
  if (upload_id.empty()) return std::nullopt;
  static const std::string kSql = "SELECT " + StagedColumns() +
                                  " FROM file_dispatch_staged_files s"
                                  " WHERE s.session_id = $1 AND s.upload_id = $2";
  pg::Result rows = store.pool.Query(kSql, session_id, std::string(upload_id));
  if (rows.empty()) return std::nullopt;
  return ScanStaged(rows[0]);
}

// Both tables have to be asked, because a task's files hold their own copy of bucket and key.
// Those rows are tied to the session through their task.
bool IsFileDispatchObjectReferenced(Store& store, int64_t session_id, std::string_view bucket,
                                    std::string_view object_key) {
  static const std::string kSql =
      "SELECT EXISTS (SELECT 1 FROM file_dispatch_staged_files"
      "  WHERE session_id = $1 AND object_key = $2 AND bucket = $3)"
      " OR EXISTS (SELECT 1 FROM file_dispatch_files f"
      "  JOIN file_dispatch_tasks t ON t.id = f.task_id"
      "  WHERE t.session_id = $1 AND f.object_key = $2 AND f.bucket = $3)";
  return store.pool.QueryRow(kSql, session_id, std::string(object_key), std::string(bucket))[0]
      .as<bool>();
}

FileDispatchStagedFile GetFileDispatchStagedFile(Store& store, int64_t staged_id) {
  static const std::string kSql =
      "SELECT " + StagedColumns() + " FROM file_dispatch_staged_files s WHERE s.id = $1";
  pg::Result rows = store.pool.Query(kSql, staged_id);
  if (rows.empty()) throw NotFound();
  return ScanStaged(rows[0]);
}

std::vector<FileDispatchStagedFile> ListFileDispatchStagedFiles(Store& store, int64_t session_id) {
  static const std::string kSql = "SELECT " + StagedColumns() +
                                  " FROM file_dispatch_staged_files s WHERE s.session_id = $1"
                                  " ORDER BY s.id DESC";
  return ScanStagedFiles(store.pool.Query(kSql, session_id));
}

// All or nothing: every ID must exist and belong to the session. IDs have to be distinct, since
// the query returns a row once: {5, 5} finds one row against a size of two and is refused. The
// result comes in ascending ID order, not in the order asked for.
std::vector<FileDispatchStagedFile> GetFileDispatchStagedFilesByIDs(
    Store& store, int64_t session_id, const std::vector<int64_t>& ids) {
  if (ids.empty()) throw FileDispatchError("no staged files");
  static const std::string kSql =
      "SELECT " + StagedColumns() +
      " FROM file_dispatch_staged_files s WHERE s.session_id = $1 AND s.id = ANY($2::bigint[])"
      " ORDER BY s.id";
  std::vector<FileDispatchStagedFile> out =
      ScanStagedFiles(store.pool.Query(kSql, session_id, IDArray(ids)));
  if (out.size() != ids.size()) throw FileDispatchError("some staged files not found");
  return out;
}

FileDispatchStagedFile DeleteFileDispatchStagedFile(Store& store, int64_t session_id,
                                                    int64_t staged_id) {
  // FOR UPDATE waits for the share lock a task creation holds on the row, and holds off new ones
  // until this transaction ends.
  static const std::string kLock =
      "SELECT " + StagedColumns() + " FROM file_dispatch_staged_files s WHERE s.id = $1 FOR UPDATE";
  return store.pool.WithTx([&](pg::Work& tx) {
    pg::Result rows = pg::Exec(tx, kLock, staged_id);
    if (rows.empty()) throw NotFound();
    FileDispatchStagedFile row = ScanStaged(rows[0]);
    // A row of another session is reported like one that does not exist.
    if (row.session_id != session_id) throw NotFound();
    // Under the row lock: a task created from the row meanwhile has committed its files.
    if (!pg::Exec(tx, "SELECT 1 FROM file_dispatch_files WHERE staged_id = $1 LIMIT 1", staged_id)
             .empty()) {
      throw StagedFileInUse();
    }
    if (pg::Exec(tx, "DELETE FROM file_dispatch_staged_files WHERE id = $1 AND session_id = $2",
                 staged_id, session_id)
            .affected_rows() == 0) {
      throw NotFound();
    }
    return row;
  });
}

// Goes through the batch lookup with one key, so the latest row wins here as well. The key is
// trimmed first, and a blank one counts as not found.
FileDispatchStagedFile FindFileDispatchStagedByObjectKey(Store& store, int64_t session_id,
                                                         std::string_view object_key) {
  const std::string key = text::TrimSpace(object_key);
  if (key.empty()) throw NotFound();
  auto found = FindFileDispatchStagedByObjectKeys(store, session_id, {key});
  if (found.empty()) throw NotFound();
  return std::move(found.begin()->second);
}

std::map<std::string, FileDispatchStagedFile> FindFileDispatchStagedByObjectKeys(
    Store& store, int64_t session_id, const std::vector<std::string>& object_keys) {
  std::map<std::string, FileDispatchStagedFile> out;
  if (object_keys.empty()) return out;
  // DISTINCT ON keeps the first row for each key in the sort order, and s.id DESC makes that the
  // newest: rows 4 and 9 with one key give row 9. A key with no row has no entry in the map.
  static const std::string kSql =
      "SELECT DISTINCT ON (s.object_key) " + StagedColumns() +
      " FROM file_dispatch_staged_files s WHERE s.session_id = $1"
      " AND s.object_key = ANY($2::text[]) ORDER BY s.object_key, s.id DESC";
  for (auto& row :
       ScanStagedFiles(store.pool.Query(kSql, session_id, pg::ArrayLiteral(object_keys)))) {
    // The key is copied out before the row it belongs to is moved into the map.
    std::string key = row.object_key;
    out.emplace(std::move(key), std::move(row));
  }
  return out;
}

// Updates all rows in one statement, matching the three lists by position. An ID that no longer
// exists matches nothing and is passed over without an error.
void SetFileDispatchStagedDigests(Store& store, const std::vector<StagedDigest>& digests) {
  if (digests.empty()) return;
  std::vector<std::string> ids, shas, sizes;
  for (const StagedDigest& d : digests) {
    ids.push_back(std::to_string(d.staged_id));
    shas.push_back(d.sha256);
    sizes.push_back(std::to_string(d.size_bytes));
  }
  store.pool.Exec(
      "UPDATE file_dispatch_staged_files s SET sha256 = u.sha256, size_bytes = u.size_bytes"
      " FROM unnest($1::bigint[], $2::text[], $3::bigint[]) AS u(id, sha256, size_bytes)"
      " WHERE s.id = u.id",
      pg::ArrayLiteral(ids), pg::ArrayLiteral(shas), pg::ArrayLiteral(sizes));
}

// ---- Tasks, files and deliveries

std::vector<DispatchDevice> FilterOnlineSessionDevices(const std::vector<DispatchDevice>& devices) {
  std::vector<DispatchDevice> out;
  for (const DispatchDevice& d : devices) {
    // Being online is not enough: an ID made of spaces alone is dropped too.
    if (d.online && !text::TrimSpace(d.device_id).empty()) out.push_back(d);
  }
  return out;
}

// Targets are chosen before the transaction starts; inside it the staged rows are locked first,
// then task, files and deliveries are inserted in that order, since each needs the rows before it.
// Only the IDs of the files argument are used; the details come from the locked rows.
FileDispatchTask CreateFileDispatchTask(Store& store, const NewFileDispatchTask& in,
                                        const std::vector<FileDispatchStagedFile>& files,
                                        const std::vector<DispatchDevice>& devices) {
  if (files.empty()) throw FileDispatchError("no files");

  // Blank seat names are dropped. When none are left, or no list was given, the set is empty and
  // every device with an ID is a target.
  std::set<std::string> targets;
  if (in.target_seat_nos) {
    for (const std::string& s : *in.target_seat_nos) {
      std::string t = text::TrimSpace(s);
      if (!t.empty()) targets.insert(std::move(t));
    }
  }
  std::vector<std::string> device_ids, seat_nos;
  for (const DispatchDevice& d : devices) {
    if (d.device_id.empty()) continue;
    // Both sides are compared trimmed: a target of " A1" matches a device at "A1 ". The delivery
    // keeps the seat text as the device gave it.
    if (!targets.empty() && !targets.contains(text::TrimSpace(d.seat_no))) continue;
    device_ids.push_back(d.device_id);
    seat_nos.push_back(d.seat_no);
  }
  // Also reached when the listed seats match no device; nothing has been written by then.
  if (device_ids.empty()) throw FileDispatchError("no target devices");

  std::vector<int64_t> staged_ids;
  for (const auto& f : files) staged_ids.push_back(f.id);
  // The lock query returns a row once however often its ID is listed, so its count is compared
  // with the distinct IDs: {5, 5, 6} has to lock 2 rows.
  const std::unordered_set<int64_t> distinct(staged_ids.begin(), staged_ids.end());

  // A missing list is stored as JSON null and an empty one as [], and DecodeSeatNos keeps the two
  // apart on the way back. The list is stored as given, without the trimming used for matching.
  nlohmann::json seats = nullptr;
  if (in.target_seat_nos) seats = *in.target_seat_nos;

  static const std::string kRead =
      "SELECT " + TaskColumns() + " FROM file_dispatch_tasks t WHERE t.id = $1";
  return store.pool.WithTx([&](pg::Work& tx) {
    // The staged rows stay while the task copies them (a delete waits for the commit).
    pg::Result locked = pg::Exec(tx,
                                 "SELECT id FROM file_dispatch_staged_files"
                                 " WHERE session_id = $1 AND id = ANY($2::bigint[]) FOR SHARE",
                                 in.session_id, IDArray(staged_ids));
    // Fewer rows means an ID is gone or belongs to another session.
    if (locked.size() != distinct.size()) throw FileDispatchError("some staged files not found");
    const int64_t task_id =
        pg::Exec(tx,
                 "INSERT INTO file_dispatch_tasks (session_id, title, post_action,"
                 " target_seat_nos, created_by) VALUES ($1, $2, $3, $4::json, $5) RETURNING id",
                 in.session_id, in.title, in.post_action, seats.dump(), in.created_by)[0][0]
            .as<int64_t>();
    // Ordinality starts at 1 and sort_order at 0, so staged IDs {9, 4} give file 9 order 0 and
    // file 4 order 1. staged_id keeps the link that blocks deletion of the staged row.
    pg::Exec(tx,
             "INSERT INTO file_dispatch_files (task_id, staged_id, file_name, content_type,"
             " object_key, bucket, md5, sha256, size_bytes, sort_order)"
             " SELECT $1, s.id, s.file_name, s.content_type, s.object_key, s.bucket, s.md5,"
             " s.sha256, s.size_bytes, (u.ord - 1)::int"
             " FROM unnest($2::bigint[]) WITH ORDINALITY AS u(id, ord)"
             " JOIN file_dispatch_staged_files s ON s.id = u.id ORDER BY u.ord",
             task_id, IDArray(staged_ids));
    // The cross join makes one pending delivery per file and device: 2 files and 3 devices give 6
    // rows. IDs and seats are paired by their place in the two lists.
    pg::Exec(
        tx,
        "INSERT INTO file_dispatch_deliveries (task_id, file_id, device_id, seat_no, status)"
        " SELECT $1, f.id, d.device_id, d.seat_no, 'pending'"
        " FROM file_dispatch_files f"
        " CROSS JOIN unnest($2::text[], $3::text[]) WITH ORDINALITY AS d(device_id, seat_no, ord)"
        " WHERE f.task_id = $1 ORDER BY f.sort_order, d.ord",
        task_id, pg::ArrayLiteral(device_ids), pg::ArrayLiteral(seat_nos));
    // Read back inside the transaction, to pick up what the insert left to the database, such as
    // status and creation time.
    return ScanTask(pg::Exec(tx, kRead, task_id)[0]);
  });
}

FileDispatchTask GetFileDispatchTask(Store& store, int64_t task_id) {
  static const std::string kSql =
      "SELECT " + TaskColumns() + " FROM file_dispatch_tasks t WHERE t.id = $1";
  pg::Result rows = store.pool.Query(kSql, task_id);
  if (rows.empty()) throw NotFound();
  return ScanTask(rows[0]);
}

std::vector<filedispatch::TaskSummary> ListFileDispatchTasks(Store& store, int64_t session_id) {
  static const std::string kSql = SummarySelect() + " WHERE t.session_id = $1 ORDER BY t.id DESC";
  std::vector<filedispatch::TaskSummary> out;
  for (const auto& r : store.pool.Query(kSql, session_id)) out.push_back(ScanSummary(r));
  return out;
}

// The first of three queries settles whether the task exists. Entries are filled by position, so
// the brace lists have to follow the field order of the target types.
filedispatch::TaskDetail GetFileDispatchTaskDetail(Store& store, int64_t task_id) {
  static const std::string kSql = SummarySelect() + " WHERE t.id = $1";
  pg::Result rows = store.pool.Query(kSql, task_id);
  if (rows.empty()) throw NotFound();
  filedispatch::TaskDetail out;
  out.summary = ScanSummary(rows[0]);
  for (const FileDispatchFile& f : ListFileDispatchFiles(store, task_id)) {
    out.files.push_back(
        {f.id, f.file_name, f.content_type, f.md5, f.sha256, f.size_bytes, f.sort_order});
  }
  for (const FileDispatchDelivery& d : ListFileDispatchDeliveries(store, task_id)) {
    out.deliveries.push_back({d.id, d.file_id, d.device_id, d.seat_no, d.status, d.bytes_received,
                              d.error_message, d.file_name});
  }
  return out;
}

// Files come in the order given when the task was created; the ID settles ties.
std::vector<FileDispatchFile> ListFileDispatchFiles(Store& store, int64_t task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT id, task_id, staged_id, file_name, content_type, object_key, bucket, md5, sha256,"
      " size_bytes, sort_order FROM file_dispatch_files WHERE task_id = $1"
      " ORDER BY sort_order, id",
      task_id);
  std::vector<FileDispatchFile> out;
  for (const auto& r : rows) {
    FileDispatchFile f;
    f.id = r[0].as<int64_t>();
    f.task_id = r[1].as<int64_t>();
    f.staged_id = pg::OptInt(r[2]);
    f.file_name = r[3].as<std::string>();
    f.content_type = r[4].as<std::string>();
    f.object_key = r[5].as<std::string>();
    f.bucket = r[6].as<std::string>();
    f.md5 = r[7].as<std::string>();
    f.sha256 = r[8].as<std::string>();
    f.size_bytes = r[9].as<int64_t>();
    f.sort_order = r[10].as<int>();
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<FileDispatchDelivery> ListFileDispatchDeliveries(Store& store, int64_t task_id) {
  static const std::string kSql =
      DeliverySelect() + " WHERE d.task_id = $1 ORDER BY d.seat_no, f.sort_order, d.id";
  return ScanDeliveries(store.pool.Query(kSql, task_id));
}

std::vector<FileDispatchDelivery> ListPendingFileDispatchForDevice(Store& store,
                                                                   std::string_view device_id) {
  // Failed deliveries are offered again along with unfinished ones, so a device asking anew gets
  // them without a retry call. Downloaded and opened ones are left out, as is everything of a task
  // that is not active.
  static const std::string kSql =
      DeliverySelect() +
      " WHERE d.device_id = $1 AND t.status = 'active'"
      " AND d.status IN ('pending', 'notified', 'downloading', 'failed')"
      " ORDER BY d.task_id, f.sort_order, d.id";
  return ScanDeliveries(store.pool.Query(kSql, device_id));
}

std::vector<FileDispatchDelivery> ListFileDispatchDeliveriesByDeviceTask(Store& store,
                                                                         std::string_view device_id,
                                                                         int64_t task_id) {
  // No status condition here, unlike the pending list: finished deliveries and those of inactive
  // tasks are included.
  static const std::string kSql = DeliverySelect() +
                                  " WHERE d.device_id = $1 AND d.task_id = $2"
                                  " ORDER BY f.sort_order, d.id";
  return ScanDeliveries(store.pool.Query(kSql, device_id, task_id));
}

FileDispatchDelivery GetFileDispatchDelivery(Store& store, int64_t delivery_id) {
  static const std::string kSql = DeliverySelect() + " WHERE d.id = $1";
  std::vector<FileDispatchDelivery> rows = ScanDeliveries(store.pool.Query(kSql, delivery_id));
  if (rows.empty()) throw NotFound();
  return std::move(rows[0]);
}

// A device reports on its own delivery: a wrong device ID matches no row and gives NotFound, the
// same as an unknown delivery. The error text is replaced on every report, so an empty one clears
// an earlier failure.
void UpdateFileDispatchDelivery(Store& store, int64_t delivery_id, std::string_view device_id,
                                std::string_view status, int64_t bytes_received,
                                std::string_view error_message) {
  // Zero or negative bytes keep the stored count. COALESCE keeps the first time of each step, so
  // repeated reports do not move it; a jump straight to 'opened' fills downloaded_at as well.
  const uint64_t n = store.pool.Exec(
      "UPDATE file_dispatch_deliveries SET status = $3::text,"
      " bytes_received = CASE WHEN $4::bigint > 0 THEN $4::bigint ELSE bytes_received END,"
      " error_message = $5::text,"
      " downloaded_at = CASE WHEN $3::text IN ('downloaded', 'opened')"
      "  THEN COALESCE(downloaded_at, now()) ELSE downloaded_at END,"
      " opened_at = CASE WHEN $3::text = 'opened' THEN COALESCE(opened_at, now())"
      "  ELSE opened_at END,"
      " updated_at = now()"
      " WHERE id = $1 AND device_id = $2",
      delivery_id, device_id, status, bytes_received, error_message);
  if (n == 0) throw NotFound();
}

void MarkFileDispatchDeliveriesNotified(Store& store, const std::vector<int64_t>& delivery_ids) {
  if (delivery_ids.empty()) return;
  // A late notice does not set a delivery back: one already 'downloaded' keeps its status, and
  // notified_at keeps its first value. IDs that match no row are ignored.
  store.pool.Exec(
      "UPDATE file_dispatch_deliveries SET"
      " status = CASE WHEN status = 'pending' THEN 'notified' ELSE status END,"
      " notified_at = COALESCE(notified_at, now()), updated_at = now()"
      " WHERE id = ANY($1::bigint[])",
      IDArray(delivery_ids));
}

// Only failed rows are reset, with error and byte count cleared so the next attempt starts from
// zero; the notified time stays. The result is the number of rows reset, 0 when nothing had failed
// or the task is unknown.
int64_t RetryFailedFileDispatchDeliveries(Store& store, int64_t task_id) {
  return static_cast<int64_t>(store.pool.Exec(
      "UPDATE file_dispatch_deliveries SET status = 'pending', error_message = '',"
      " bytes_received = 0, updated_at = now() WHERE task_id = $1 AND status = 'failed'",
      task_id));
}

FileDispatchTotals FileDispatchReportTotals(Store& store, int64_t session_id) {
  // The left join keeps tasks without deliveries but repeats a task once per delivery, hence
  // DISTINCT. One task with 4 deliveries and one with none make 5 joined rows, counted as 2 tasks
  // and 4 deliveries, as count(d.id) skips the NULL.
  pg::Row r = store.pool.QueryRow(
      "SELECT count(DISTINCT t.id), count(d.id),"
      " count(d.id) FILTER (WHERE d.status IN ('downloaded', 'opened'))"
      " FROM file_dispatch_tasks t LEFT JOIN file_dispatch_deliveries d ON d.task_id = t.id"
      " WHERE t.session_id = $1",
      session_id);
  return {r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<int64_t>()};
}

}  // namespace orvella::repository
