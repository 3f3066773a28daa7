/*
 * Reads and writes discussion messages through the store's pool, one statement per call. Both list
 * queries select the columns of MessageColumns, and ScanMessage reads them back by position, so
 * the two must change together. An insert cleans the message first and then fills in what the
 * database returns.
 */
#include "internal/repository/teachinggroups/session_group_discussion.h"

#include <utility>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The aliases d and u must exist in the query. The name falls back from a non-empty display name
// to the user name, then to '' when the LEFT JOIN finds no user, so ScanMessage can read it as a
// plain string.
std::string MessageColumns() {
  return "d.id, d.session_id, d.teaching_group_id, d.seat_no, d.sender_role, d.actor_user_id,"
         " COALESCE(NULLIF(u.display_name, ''), u.username, ''), d.content, " +
         pg::Micros("d.created_at");
}

GroupDiscussionMessage ScanMessage(const pg::Row& r) {
  GroupDiscussionMessage m;
  m.id = r[0].as<int64_t>();
  m.session_id = r[1].as<int64_t>();
  m.teaching_group_id = r[2].as<int64_t>();
  m.seat_no = r[3].as<std::string>();
  m.sender_role = r[4].as<std::string>();
  m.actor_user_id = pg::OptInt(r[5]);
  m.actor_name = r[6].as<std::string>();
  m.content = r[7].as<std::string>();
  m.created_at = pg::Time(r[8]);
  return m;
}

}  // namespace

std::vector<GroupDiscussionMessage> ListGroupDiscussionMessages(Store& store, int64_t session_id,
                                                                int64_t group_id, int64_t since_id,
                                                                int limit) {
  if (limit < 1 || limit > 200) limit = 100;
  static const std::string kAfter =
      "SELECT " + MessageColumns() +
      " FROM session_group_discussion_messages d LEFT JOIN users u ON u.id = d.actor_user_id"
      " WHERE d.session_id = $1 AND d.teaching_group_id = $2 AND d.id > $3"
      " ORDER BY d.id LIMIT $4";
  // The inner query takes the newest rows in descending order and the outer one turns them round
  // by column 1, the id. With ids 1 to 150 and a limit of 100 it picks 150 down to 51 and returns
  // 51 to 150.
  static const std::string kLast =
      "SELECT * FROM (SELECT " + MessageColumns() +
      " FROM session_group_discussion_messages d LEFT JOIN users u ON u.id = d.actor_user_id"
      " WHERE d.session_id = $1 AND d.teaching_group_id = $2 ORDER BY d.id DESC LIMIT $3) t"
      " ORDER BY 1";
  pg::Result rows = since_id > 0 ? store.pool.Query(kAfter, session_id, group_id, since_id, limit)
                                 : store.pool.Query(kLast, session_id, group_id, limit);
  std::vector<GroupDiscussionMessage> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanMessage(r));
  return out;
}

GroupDiscussionMessage InsertGroupDiscussionMessage(Store& store, GroupDiscussionMessage msg) {
  msg.content = text::TrimSpace(msg.content);
  // Checked before the statement, so a blank message stores nothing.
  if (msg.content.empty()) throw DiscussionContentRequired();
  msg.sender_role = text::TrimSpace(msg.sender_role);
  if (msg.sender_role.empty()) msg.sender_role = kSenderStudent;
  msg.seat_no = text::TrimSpace(msg.seat_no);
  // An id of 0 or below counts as no actor and is stored as NULL; the returned message then
  // carries none either.
  const std::optional<int64_t> actor =
      msg.actor_user_id && *msg.actor_user_id > 0 ? msg.actor_user_id : std::nullopt;
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO session_group_discussion_messages"
      " (session_id, teaching_group_id, seat_no, sender_role, actor_user_id, content)"
      " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id, " +
          pg::Micros("created_at"),
      msg.session_id, msg.teaching_group_id, msg.seat_no, msg.sender_role, actor, msg.content);
  msg.id = r[0].as<int64_t>();
  msg.created_at = pg::Time(r[1]);
  msg.actor_user_id = actor;
  return msg;
}

}  // namespace orvella::repository
