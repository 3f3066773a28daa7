/*
 * Stores question tags and their links to the card questions of banks. Reads that return whole
 * tags share one column list and one row reader, while the link functions pass whole lists to
 * PostgreSQL as array parameters, so the number of statements does not grow with the input. Names
 * are trimmed before they are stored or matched, and a missing tag is reported by exception where
 * a single ID is named but simply left out where many are.
 */
#include "internal/repository/questionbanks/question_tags.h"

#include <set>

#include "internal/repository/core/query_builder.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Column order must match ReadTag, which reads by position. Every statement using this list has to
// give question_tags the alias t, which is why the INSERT below says "AS t".
const std::string& TagColumns() {
  static const std::string kColumns = "t.id, t.name, t.subject, t.color, t.sort_order, " +
                                      pg::Micros("t.created_at") + ", " +
                                      pg::Micros("t.updated_at");
  return kColumns;
}

// Reads the seven tag columns starting at `at`.
QuestionTag ReadTag(const pg::Row& r, int at = 0) {
  QuestionTag t;
  t.id = r[at].as<int64_t>();
  t.name = r[at + 1].as<std::string>();
  t.subject = r[at + 2].as<std::string>();
  t.color = r[at + 3].as<std::string>();
  t.sort_order = r[at + 4].as<int>();
  t.created_at = pg::Time(r[at + 5]);
  t.updated_at = pg::Time(r[at + 6]);
  return t;
}

// Gives the text form of an array, which the statements cast back to bigint[]; one parameter then
// carries any number of IDs.
std::string TagIDArray(const std::vector<int64_t>& ids) {
  std::vector<std::string> parts;
  parts.reserve(ids.size());
  for (int64_t id : ids) parts.push_back(std::to_string(id));
  return pg::ArrayLiteral(parts);
}

}  // namespace

std::vector<QuestionTag> ListQuestionTags(Store& store, const std::string& subject,
                                          const std::string& keyword) {
  Filters f;
  const std::string s = text::TrimSpace(subject);
  if (!s.empty()) f.Equal("t.subject", s);
  const std::string q = text::TrimSpace(keyword);
  if (!q.empty()) f.Search({"t.name"}, q);
  // The subquery counts links per tag, so a tag without links is still listed, with a count of 0.
  const std::string sql = "SELECT " + TagColumns() +
                          ", (SELECT count(*) FROM question_tag_links l WHERE l.tag_id = t.id)"
                          " FROM question_tags t" +
                          f.Where() + " ORDER BY t.sort_order, t.name";
  std::vector<QuestionTag> out;
  for (const auto& r : store.pool.Query(sql, f.args())) {
    QuestionTag t = ReadTag(r);
    // The count follows the seven tag columns, which take positions 0 to 6.
    t.link_count = r[7].as<int64_t>();
    out.push_back(std::move(t));
  }
  return out;
}

QuestionTag CreateQuestionTag(Store& store, const std::string& name, const std::string& subject,
                              const std::string& color, int sort_order) {
  const std::string n = text::TrimSpace(name);
  // Tested after trimming, so a name made only of spaces is refused before any SQL runs.
  if (n.empty()) throw QuestionTagNameRequired();
  static const std::string kInsert =
      "INSERT INTO question_tags AS t (name, subject, color, sort_order) VALUES ($1, $2, $3, $4)"
      " RETURNING " +
      TagColumns();
  return ReadTag(store.pool.QueryRow(kInsert, n, subject,
                                     color.empty() ? std::string(kDefaultQuestionTagColor) : color,
                                     sort_order));
}

void UpdateQuestionTag(Store& store, int64_t id, const std::string& name, const std::string& color,
                       int sort_order) {
  const std::string n = text::TrimSpace(name);
  if (n.empty()) throw QuestionTagNameRequired();
  // The subject is left as it was, and the color is written as given; only creation fills in the
  // default color for an empty one.
  const uint64_t changed = store.pool.Exec(
      "UPDATE question_tags SET name = $2, color = $3, sort_order = $4, updated_at = now()"
      " WHERE id = $1",
      id, n, color, sort_order);
  // PostgreSQL counts matched rows, not altered ones, so saving the same values again still gives
  // 1, and 0 means that the ID does not exist.
  if (changed == 0) throw QuestionTagNotFound();
}

void DeleteQuestionTag(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM question_tags WHERE id = $1", id) == 0) {
    throw QuestionTagNotFound();
  }
}

QuestionTag GetQuestionTag(Store& store, int64_t id) {
  static const std::string kGet =
      "SELECT " + TagColumns() + " FROM question_tags t WHERE t.id = $1";
  pg::Result rows = store.pool.Query(kGet, id);
  if (rows.empty()) throw QuestionTagNotFound();
  return ReadTag(rows[0]);
}

std::map<std::string, int64_t> GetOrCreateQuestionTagsByNames(
    Store& store, const std::string& subject, const std::vector<std::string>& names) {
  std::map<std::string, int64_t> out;
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (const auto& raw : names) {
    std::string n = text::TrimSpace(raw);
    // Trimming comes before the duplicate test, so "lens" and " lens " count as one name. The
    // result is keyed by the trimmed form, which callers must use for lookups.
    if (n.empty() || !seen.insert(n).second) continue;
    distinct.push_back(std::move(n));
  }
  if (distinct.empty()) return out;
  // One statement for every name: new tags take the column defaults, existing ones are touched.
  // The names are distinct, so no row is met twice.
  static const std::string kUpsert =
      "INSERT INTO question_tags (name, subject) SELECT x.n, $2 FROM unnest($1::text[]) AS x(n)"
      " ON CONFLICT (name, subject) DO UPDATE SET updated_at = now() RETURNING id, name";
  // RETURNING yields a row for an existing tag only because the conflict performs an update; DO
  // NOTHING would leave those names out of the map.
  for (const auto& r : store.pool.Query(kUpsert, pg::ArrayLiteral(distinct), subject)) {
    out[r[1].as<std::string>()] = r[0].as<int64_t>();
  }
  return out;
}

// An ID that names no tag has no entry in the result, so callers must look names up instead of
// assuming one for each ID.
std::map<int64_t, std::string> MapQuestionTagNamesByIDs(Store& store,
                                                        const std::vector<int64_t>& ids) {
  std::map<int64_t, std::string> out;
  if (ids.empty()) return out;
  for (const auto& r : store.pool.Query(
           "SELECT id, name FROM question_tags WHERE id = ANY($1::bigint[])", TagIDArray(ids))) {
    out[r[0].as<int64_t>()] = r[1].as<std::string>();
  }
  return out;
}

CardTags ListQuestionTagsByBank(Store& store, int64_t bank_id) {
  std::map<int64_t, CardTags> all = ListQuestionTagsByBanks(store, {bank_id});
  auto it = all.find(bank_id);
  // A bank without links never enters the map, because only joined rows create entries; it is
  // answered with an empty CardTags.
  return it == all.end() ? CardTags{} : std::move(it->second);
}

std::map<int64_t, CardTags> ListQuestionTagsByBanks(Store& store,
                                                    const std::vector<int64_t>& bank_ids) {
  std::map<int64_t, CardTags> out;
  if (bank_ids.empty()) return out;
  // The sort runs over the whole result, and appending row by row keeps that order within each
  // card. The final t.id settles ties between equal names, which can exist under different
  // subjects.
  static const std::string kLinks =
      "SELECT l.bank_id, l.card_question_id, " + TagColumns() +
      " FROM question_tag_links l JOIN question_tags t ON t.id = l.tag_id"
      " WHERE l.bank_id = ANY($1::bigint[]) ORDER BY t.sort_order, t.name, t.id";
  for (const auto& r : store.pool.Query(kLinks, TagIDArray(bank_ids))) {
    out[r[0].as<int64_t>()][r[1].as<std::string>()].push_back(ReadTag(r, 2));
  }
  return out;
}

// Flattens the input into two parallel arrays in which equal positions form one link: card "q1"
// with tags 5, 5, 0 and 7 gives tags 5, 7 and cards "q1", "q1". Both arrays must therefore grow
// together.
void ReplaceQuestionTagLinksForBank(Store& store, int64_t bank_id,
                                    const std::vector<CardTagLinkInput>& links) {
  std::vector<std::string> tags;
  std::vector<std::string> cards;
  for (const auto& in : links) {
    const std::string card = text::TrimSpace(in.card_question_id);
    if (card.empty()) continue;
    // Repeats are tracked per input entry only; if two entries name the same card and tag, ON
    // CONFLICT absorbs the second pair.
    std::set<int64_t> done;
    for (int64_t tag : in.tag_ids) {
      if (tag <= 0 || !done.insert(tag).second) continue;
      tags.push_back(std::to_string(tag));
      cards.push_back(card);
    }
  }
  // Links to tags that no longer exist are left out (reads would not show them anyway), so a body
  // still naming a deleted tag does not fail the whole replacement.
  store.pool.WithTx([&](pg::Work& tx) {
    // Delete and insert share the transaction, so a failing insert leaves the bank's former links
    // in place.
    pg::Exec(tx, "DELETE FROM question_tag_links WHERE bank_id = $1", bank_id);
    // Returning here ends the transaction normally, so an input without usable links clears the
    // bank.
    if (tags.empty()) return;
    pg::Exec(tx,
             "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id)"
             " SELECT x.t, $1, x.c FROM unnest($2::bigint[], $3::text[]) AS x(t, c)"
             " JOIN question_tags t ON t.id = x.t"
             " ON CONFLICT (tag_id, bank_id, card_question_id) DO NOTHING",
             bank_id, pg::ArrayLiteral(tags), pg::ArrayLiteral(cards));
  });
}

}  // namespace orvella::repository
