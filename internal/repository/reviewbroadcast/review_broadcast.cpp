/*
 * Stores review broadcasts and reads them back through the store's pool. Every read starts from
 * one shared SELECT text, adds its own WHERE clause and turns rows into structs by column
 * position. A create gets just the new id from its INSERT and then goes through the ordinary read
 * by id, so the caller receives the joined creator name and the stored creation time. The insert
 * and that read are two separate statements.
 */
#include "internal/repository/reviewbroadcast/review_broadcast.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The column order is a contract with Scan, which reads by index: a column added or moved here
// needs the same change there. The LEFT JOIN keeps a broadcast that has no matching user. NULLIF
// turns an empty display name into NULL so that COALESCE moves on: display name '' with user name
// 'li' gives 'li', and no user at all gives ''.
const std::string& Select() {
  static const std::string kSql =
      "SELECT b.id, b.session_id, b.title, b.content, b.reference_submission_id,"
      " b.reference_seat_no, b.score, b.review_comment, b.rubric_scores::text, b.created_by,"
      " COALESCE(NULLIF(u.display_name, ''), u.username, ''), b.devices_sent, b.devices_online, " +
      pg::Micros("b.created_at") +
      ", b.video_url, b.video_object_key, b.video_title"
      " FROM session_review_broadcasts b LEFT JOIN users u ON u.id = b.created_by";
  return kSql;
}

SessionReviewBroadcast Scan(const pg::Row& r) {
  SessionReviewBroadcast b;
  b.id = r[0].as<int64_t>();
  b.session_id = r[1].as<int64_t>();
  b.title = r[2].as<std::string>();
  b.content = r[3].as<std::string>();
  b.reference_submission_id = pg::OptInt(r[4]);
  b.reference_seat_no = r[5].as<std::string>();
  b.score = pg::OptInt(r[6]);
  b.review_comment = r[7].as<std::string>();
  b.rubric_scores = pg::Text(r[8]);
  b.created_by = pg::OptInt(r[9]);
  b.creator_name = r[10].as<std::string>();
  b.devices_sent = r[11].as<int64_t>();
  b.devices_online = r[12].as<int64_t>();
  b.created_at = pg::Time(r[13]);
  b.video_url = r[14].as<std::string>();
  b.video_object_key = r[15].as<std::string>();
  b.video_title = r[16].as<std::string>();
  // image_url is still empty at this point, since the SELECT has no column for it.
  return b;
}

}  // namespace

SessionReviewBroadcast CreateSessionReviewBroadcast(Store& store,
                                                    const NewSessionReviewBroadcast& b) {
  // An empty string is not valid JSON and would fail the ::json cast on $8, hence the "{}" put in
  // its place.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO session_review_broadcasts (session_id, title, content,"
              " reference_submission_id, reference_seat_no, score, review_comment, rubric_scores,"
              " video_url, video_object_key, video_title, created_by, devices_sent,"
              " devices_online)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8::json, $9, $10, $11, $12, $13, $14)"
              " RETURNING id",
              b.session_id, b.title, b.content, b.reference_submission_id, b.reference_seat_no,
              b.score, b.review_comment,
              b.rubric_scores.empty() ? std::string("{}") : b.rubric_scores, b.video_url,
              b.video_object_key, b.video_title, b.created_by, b.devices_sent, b.devices_online)[0]
          .as<int64_t>();
  // Throws NotFound if the row is deleted between the two statements.
  return GetSessionReviewBroadcast(store, id);
}

SessionReviewBroadcast GetSessionReviewBroadcast(Store& store, int64_t id) {
  static const std::string kSql = Select() + " WHERE b.id = $1";
  pg::Result rows = store.pool.Query(kSql, id);
  if (rows.empty()) throw NotFound();
  return Scan(rows[0]);
}

std::vector<SessionReviewBroadcast> ListSessionReviewBroadcasts(Store& store, int64_t session_id) {
  // Ids are unique, so the order has no ties, and the first entry is the row
  // GetLatestSessionReviewBroadcast picks with the same ORDER BY.
  static const std::string kSql = Select() + " WHERE b.session_id = $1 ORDER BY b.id DESC";
  std::vector<SessionReviewBroadcast> out;
  for (const auto& r : store.pool.Query(kSql, session_id)) out.push_back(Scan(r));
  return out;
}

SessionReviewBroadcast GetLatestSessionReviewBroadcast(Store& store, int64_t session_id) {
  static const std::string kSql = Select() + " WHERE b.session_id = $1 ORDER BY b.id DESC LIMIT 1";
  pg::Result rows = store.pool.Query(kSql, session_id);
  if (rows.empty()) throw NotFound();
  return Scan(rows[0]);
}

// Both counts are overwritten, not added to. The number of rows changed is not looked at, so an id
// without a row passes silently.
void UpdateSessionReviewBroadcastCounts(Store& store, int64_t id, int64_t sent, int64_t online) {
  store.pool.Exec(
      "UPDATE session_review_broadcasts SET devices_sent = $2, devices_online = $3 WHERE id = $1",
      id, sent, online);
}

}  // namespace orvella::repository
