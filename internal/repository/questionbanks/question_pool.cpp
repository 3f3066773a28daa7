/*
 * Stores the questions of the pool with their tag links, and lists them by filter. Reads share one
 * column list and one row reader that match by position. Create and update write the item row,
 * then the links, then read the item again, so the caller gets what is really stored. The
 * statements run directly on the connection pool without a common transaction, so a failure in a
 * later one does not undo an earlier one.
 */
#include "internal/repository/questionbanks/question_pool.h"

#include "internal/repository/core/paging.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The item's columns with its tag IDs as one comma-separated text (a subquery of the same
// statement, so a list reads every item's tags at once). A stored JSON null body reads as "".
const std::string& PoolColumns() {
  // ReadPoolItem takes these columns by index, 0 for the ID up to 15 for the tag text, so a column
  // added or moved here must be matched there.
  static const std::string kColumns =
      "p.id, p.subject, p.question_type, p.title,"
      " COALESCE(NULLIF(p.body_json, 'null'::jsonb)::text, ''), p.status, p.grade_level, p.grade,"
      " p.term_volume, p.textbook_id, p.difficulty_preset, p.difficulty_auto, p.created_by, " +
      pg::Micros("p.created_at") + ", " + pg::Micros("p.updated_at") +
      ", array_to_string(ARRAY(SELECT l.tag_id FROM question_pool_tag_links l"
      " WHERE l.item_id = p.id ORDER BY l.tag_id), ',')";
  return kColumns;
}

QuestionPoolItem ReadPoolItem(const pg::Row& r) {
  QuestionPoolItem it;
  it.id = r[0].as<int64_t>();
  it.subject = r[1].as<std::string>();
  it.question_type = r[2].as<std::string>();
  it.title = r[3].as<std::string>();
  it.body_json = r[4].as<std::string>();
  it.status = r[5].as<std::string>();
  it.grade_level = r[6].as<std::string>();
  it.grade = r[7].as<std::string>();
  it.term_volume = r[8].as<std::string>();
  it.textbook_id = pg::OptInt(r[9]);
  it.difficulty_preset = pg::OptFloat(r[10]);
  it.difficulty_auto = pg::OptFloat(r[11]);
  it.created_by = pg::OptInt(r[12]);
  it.created_at = pg::Time(r[13]);
  it.updated_at = pg::Time(r[14]);
  // Tags "3,8" become {3, 8}. An item without tags has empty text, and a part that is no number is
  // dropped, so its list stays empty.
  for (const auto& part : text::Split(pg::Text(r[15]), ",")) {
    if (auto id = text::ParseInt64(part)) it.tag_ids.push_back(*id);
  }
  return it;
}

// The list's conditions: one fixed statement, placeholders 1 to 7 in the filter's order, each
// "empty, or the column matches".
constexpr char kPoolWhere[] =
    " WHERE ($1::text = '' OR p.subject = $1) AND ($2::text = '' OR p.status = $2)"
    " AND ($3::text = '' OR p.title ILIKE ('%' || $3 || '%'))"
    " AND ($4::text = '' OR p.grade_level = $4) AND ($5::text = '' OR p.grade = $5)"
    " AND ($6::text = '' OR p.term_volume = $6)"
    " AND ($7::bigint = 0 OR p.textbook_id = $7)";

// Links after a create or an update: best effort, as the item row stands on its own.
void ReplaceTagsQuietly(Store& store, int64_t item_id, const std::vector<int64_t>& tag_ids) {
  try {
    ReplaceQuestionPoolTags(store, item_id, tag_ids);
  } catch (const std::exception& e) {
    log::Warn("replace question pool tags failed",
              {{"item_id", item_id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace

QuestionPoolItemListPage ListQuestionPoolItemsPaged(Store& store, int page, int page_size,
                                                    const QuestionPoolFilter& filter) {
  const PageReq req = Normalize({page, page_size});
  // The values must be added in the order of $1 to $7. The count runs while only these seven are
  // present, since PostgreSQL refuses a statement given more parameters than it uses; the two
  // paging values follow later.
  pg::Args args;
  args.Add(filter.subject);
  args.Add(filter.status);
  args.Add(filter.keyword);
  args.Add(filter.grade_level);
  args.Add(filter.grade);
  args.Add(filter.term_volume);
  args.Add(filter.textbook_id);

  QuestionPoolItemListPage out;
  out.total =
      store.pool
          .QueryRow(std::string("SELECT count(*) FROM question_pool_items p") + kPoolWhere, args)[0]
          .as<int64_t>();
  // IDs are unique, so this order has no ties that could move a row between pages.
  std::string sql = "SELECT " + PoolColumns() + " FROM question_pool_items p" + kPoolWhere +
                    " ORDER BY p.id DESC";
  if (!req.Unpaged()) {
    sql += " LIMIT $8 OFFSET $9";
    args.Add(req.page_size);
    args.Add(PageOffset(req));
  }
  for (const auto& r : store.pool.Query(sql, args)) out.items.push_back(ReadPoolItem(r));
  // Takes the number of rows read, because an unpaged request has no page size of its own to
  // report.
  const PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

std::vector<QuestionPoolItem> ListQuestionPoolItems(Store& store, const std::string& subject,
                                                    const std::string& status,
                                                    const std::string& keyword) {
  QuestionPoolFilter f;
  f.subject = subject;
  f.status = status;
  f.keyword = keyword;
  // Page and size 0 ask for the whole list; filters not set above keep their defaults.
  return ListQuestionPoolItemsPaged(store, 0, 0, f).items;
}

QuestionPoolItem GetQuestionPoolItem(Store& store, int64_t id) {
  static const std::string kGet =
      "SELECT " + PoolColumns() + " FROM question_pool_items p WHERE p.id = $1";
  pg::Result rows = store.pool.Query(kGet, id);
  if (rows.empty()) throw NotFound();
  return ReadPoolItem(rows[0]);
}

QuestionPoolItem CreateQuestionPoolItem(Store& store, int64_t created_by,
                                        const QuestionPoolItemInput& in) {
  // A new item without a body stores {}, whereas UpdateQuestionPoolItem stores JSON null: the
  // first reads back as "{}", the second as "".
  const std::string body =
      in.body_json && !in.body_json->empty() ? *in.body_json : std::string("{}");
  // The status is not among the columns, so the input's status has no effect here and the column
  // default applies.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO question_pool_items (subject, question_type, title, body_json,"
              " created_by, difficulty_preset, grade_level, grade, term_volume, textbook_id)"
              " VALUES ($1, $2, $3, $4::jsonb, $5, $6, $7, $8, $9, $10) RETURNING id",
              in.subject, in.question_type, in.title, body, pg::NullIfZero(created_by),
              in.difficulty_preset, in.grade_level, in.grade, in.term_volume, in.textbook_id)[0]
          .as<int64_t>();
  if (in.tag_ids) ReplaceTagsQuietly(store, id, *in.tag_ids);
  // Reading back picks up the database's defaults and times, and the links that were really made.
  return GetQuestionPoolItem(store, id);
}

QuestionPoolItem UpdateQuestionPoolItem(Store& store, int64_t id, const QuestionPoolItemInput& in) {
  // A request without a body stores JSON null, which reads back as an empty body.
  std::optional<std::string> body;
  // Text left unset here is sent as SQL NULL, which COALESCE in the statement turns into JSON
  // null.
  if (in.body_json && !in.body_json->empty()) body = in.body_json;
  const uint64_t changed = store.pool.Exec(
      "UPDATE question_pool_items SET subject = $2, question_type = $3, title = $4,"
      " body_json = COALESCE($5::jsonb, 'null'::jsonb), status = $6, difficulty_preset = $7,"
      " textbook_id = $8, grade_level = $9, grade = $10, term_volume = $11, updated_at = now()"
      " WHERE id = $1",
      id, in.subject, in.question_type, in.title, body,
      in.status.empty() ? std::string("draft") : in.status, in.difficulty_preset, in.textbook_id,
      in.grade_level, in.grade, in.term_volume);
  // Thrown before the links are touched, so an unknown ID changes nothing.
  if (changed == 0) throw NotFound();
  // Absent tags keep the stored links, while an empty list removes them. The other input fields
  // have no such rule: an empty one overwrites the stored value.
  if (in.tag_ids) ReplaceTagsQuietly(store, id, *in.tag_ids);
  return GetQuestionPoolItem(store, id);
}

void DeleteQuestionPoolItem(Store& store, int64_t id) {
  // The number of deleted rows shows whether the item existed, so no read is needed first.
  if (store.pool.Exec("DELETE FROM question_pool_items WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

// An item without links and an ID that names no item both give an empty list.
std::vector<int64_t> ListQuestionPoolTagIDs(Store& store, int64_t item_id) {
  std::vector<int64_t> out;
  for (const auto& r : store.pool.Query(
           "SELECT tag_id FROM question_pool_tag_links WHERE item_id = $1 ORDER BY tag_id",
           item_id)) {
    out.push_back(r[0].as<int64_t>());
  }
  return out;
}

// A failing delete reaches the caller; a failing insert is only logged.
void ReplaceQuestionPoolTags(Store& store, int64_t item_id, const std::vector<int64_t>& tag_ids) {
  store.pool.Exec("DELETE FROM question_pool_tag_links WHERE item_id = $1", item_id);
  std::vector<std::string> ids;
  for (int64_t id : tag_ids) {
    // For {0, 5, 5, -1} the two fives remain, and they give one link if tag 5 exists.
    if (id > 0) ids.push_back(std::to_string(id));
  }
  // With no usable ID the work is done: the old links are gone and there is nothing to insert.
  if (ids.empty()) return;
  // One statement for the list; IDs that name no tag are skipped, repeats and existing pairs do
  // nothing.
  try {
    store.pool.Exec(
        "INSERT INTO question_pool_tag_links (item_id, tag_id)"
        " SELECT $1, t.id FROM question_tags t WHERE t.id = ANY($2::bigint[])"
        " ON CONFLICT (item_id, tag_id) DO NOTHING",
        item_id, pg::ArrayLiteral(ids));
  } catch (const std::exception& e) {
    log::Warn("link question pool tags failed",
              {{"item_id", item_id}, {"error", pg::ErrorMessage(e)}});
  }
}

}  // namespace orvella::repository
