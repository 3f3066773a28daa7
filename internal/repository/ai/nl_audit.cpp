/*
 * Writes, pages, rates and deletes the audit rows of natural-language questions. The reading
 * queries share one select list and one row reader, tied together by column position. Statements
 * on a single existing row match both its ID and its user, so a missing row and another user's row
 * end in the same NotFound.
 */
#include "internal/repository/ai/nl_audit.h"

#include <algorithm>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// COALESCE turns the NULL stored for user 0 back into 0. The trailing space matters: callers
// append their WHERE directly.
const std::string kColumns =
    "SELECT id, COALESCE(user_id, 0), question, intent, generated_sql, row_count, execution_ms, "
    "error, feedback, " +
    pg::Micros("created_at") + " FROM nl_query_audit ";

NLQueryAuditRow Read(const pg::Row& r) {
  return {.id = r[0].as<int64_t>(),
          .user_id = r[1].as<int64_t>(),
          .question = r[2].as<std::string>(),
          .intent = r[3].as<std::string>(),
          .generated_sql = r[4].as<std::string>(),
          .row_count = r[5].as<int>(),
          .execution_ms = r[6].as<int64_t>(),
          .error = r[7].as<std::string>(),
          .feedback = r[8].as<std::string>(),
          .created_at = pg::Time(r[9])};
}

}  // namespace

nlohmann::ordered_json ToJSON(const NLQueryAuditRow& r) {
  nlohmann::ordered_json j;
  j["id"] = r.id;
  j["user_id"] = r.user_id;
  j["question"] = r.question;
  j["intent"] = r.intent;
  j["generated_sql"] = r.generated_sql;
  j["row_count"] = r.row_count;
  j["execution_ms"] = r.execution_ms;
  j["error"] = r.error;
  j["feedback"] = r.feedback;
  j["created_at"] = text::FormatRFC3339Nano(r.created_at);
  return j;
}

// The ID and created_at of the passed row are ignored; the returned ID is the database's. User 0
// is stored as NULL.
int64_t InsertNLQueryAudit(Store& store, const NLQueryAuditRow& r) {
  return store.pool
      .QueryRow(
          "INSERT INTO nl_query_audit (user_id, question, intent, generated_sql, row_count, "
          "execution_ms, error, feedback) VALUES (NULLIF($1, 0), $2, $3, $4, $5, $6, $7, $8) "
          "RETURNING id",
          r.user_id, r.question, r.intent, r.generated_sql, r.row_count, r.execution_ms, r.error,
          r.feedback)[0]
      .as<int64_t>();
}

NLQueryAuditPage ListNLQueryAuditPage(Store& store, int64_t user_id, int64_t page,
                                      int64_t page_size) {
  const int64_t size = page_size <= 0 ? 20 : std::min<int64_t>(page_size, 100);
  // Page 3 with a page size of 500 is clamped to size 100 and offset 200; page 0 gives offset 0.
  const int64_t offset = (std::max<int64_t>(page, 1) - 1) * size;
  NLQueryAuditPage out;
  out.total =
      store.pool.QueryRow("SELECT COUNT(*) FROM nl_query_audit WHERE user_id = $1", user_id)[0]
          .as<int64_t>();
  // The ID breaks ties between equal created_at values, so rows keep one order from page to page.
  for (const pg::Row& r :
       store.pool.Query(kColumns + "WHERE user_id = $1 ORDER BY created_at DESC, id "
                                   "DESC LIMIT $2 OFFSET $3",
                        user_id, size, offset)) {
    out.items.push_back(Read(r));
  }
  return out;
}

NLQueryAuditRow GetNLQueryAuditByID(Store& store, int64_t id, int64_t user_id) {
  const pg::Result rows =
      store.pool.Query(kColumns + "WHERE id = $1 AND user_id = $2", id, user_id);
  if (rows.empty()) throw NotFound();
  return Read(rows[0]);
}

void SetNLQueryAuditFeedback(Store& store, int64_t id, int64_t user_id,
                             const std::string& feedback) {
  // Ownership is tested in the UPDATE itself, so no separate read is needed; zero rows changed
  // means there was nothing of this user's to rate.
  if (store.pool.Exec("UPDATE nl_query_audit SET feedback = $3 WHERE id = $1 AND user_id = $2", id,
                      user_id, feedback) == 0) {
    throw NotFound();
  }
}

void DeleteNLQueryAudit(Store& store, int64_t id, int64_t user_id) {
  if (store.pool.Exec("DELETE FROM nl_query_audit WHERE id = $1 AND user_id = $2", id, user_id) ==
      0) {
    throw NotFound();
  }
}

// Only builds the statement; running it is left to the caller.
TolerantStatement DeleteQueryAudits() { return {"DELETE FROM nl_query_audit", ""}; }

}  // namespace orvella::repository
