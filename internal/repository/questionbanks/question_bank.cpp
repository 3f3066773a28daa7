/*
 * Stores and reads question banks and their items in PostgreSQL. Full reads share one column list
 * and one row scanner, and the list's count and page share one set of conditions. Edits carry
 * their status condition inside the SQL statement, so the check and the change are a single step,
 * and a count of zero changed rows is turned into an exception afterwards. Replacing items takes
 * several statements, so it locks the bank row in a transaction instead. A bank can be edited
 * while it is a draft or disabled; enabling it, by hand or by its publish time, closes it until it
 * is disabled.
 */
#include "internal/repository/questionbanks/question_bank.h"

#include "internal/repository/core/query_builder.h"
#include "pkg/text/text.h"
#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// The bank's columns with its experiment's name, item count and total score computed afresh.
const std::string kBankColumns =
    "SELECT b.id, b.name, COALESCE(b.paper_no, ''), b.subject, COALESCE(b.grade_level, ''),"
    " COALESCE(b.summary, ''), b.record_duration_minutes, COALESCE(b.pass_score, 60),"
    " b.target_difficulty, COALESCE(b.exam_duration_minutes, 90), " +
    pg::Micros("b.publish_at") +
    ", COALESCE(b.compose_rules, '{}'::jsonb)::text, b.status, b.eyepiece_enabled, " +
    pg::Micros("b.enabled_at") + ", " + pg::Micros("b.disabled_at") +
    ", b.experiment_id, COALESCE(e.name, ''),"
    " (SELECT count(*) FROM question_bank_items i WHERE i.bank_id = b.id),"
    " question_bank_total_score(b.id), b.created_by, " +
    pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") +
    " FROM question_banks b LEFT JOIN experiments e ON e.id = b.experiment_id";

// Reads by position, so the indexes 0 to 22 must match the order of kBankColumns; a column added
// in the middle shifts all that follow. Items are not filled here.
QuestionBank ScanBank(const pg::Row& r) {
  QuestionBank b;
  b.id = r[0].as<int64_t>();
  b.name = r[1].as<std::string>();
  b.paper_no = r[2].as<std::string>();
  b.subject = r[3].as<std::string>();
  b.grade_level = r[4].as<std::string>();
  b.summary = r[5].as<std::string>();
  b.record_duration_minutes = r[6].as<int>();
  b.pass_score = r[7].as<int>();
  // Columns that can be NULL are either given a COALESCE in the SQL or read through an Opt helper,
  // as here. A new nullable column needs one of the two.
  b.target_difficulty = pg::OptFloat(r[8]);
  b.exam_duration_minutes = r[9].as<int>();
  b.publish_at = pg::OptTime(r[10]);
  b.compose_rules = r[11].as<std::string>();
  b.status = r[12].as<std::string>();
  b.eyepiece_enabled = r[13].as<bool>();
  b.enabled_at = pg::OptTime(r[14]);
  b.disabled_at = pg::OptTime(r[15]);
  b.experiment_id = pg::OptInt(r[16]);
  b.experiment_name = r[17].as<std::string>();
  b.item_count = r[18].as<int64_t>();
  b.total_score = r[19].as<int64_t>();
  b.created_by = pg::OptInt(r[20]);
  b.created_at = pg::Time(r[21]);
  b.updated_at = pg::Time(r[22]);
  return b;
}

// True for a bank (alias b) that is a paper of an exam task not yet finished.
constexpr char kOpenExamPaper[] =
    "(EXISTS (SELECT 1 FROM exam_tasks t WHERE t.question_bank_id = b.id"
    " AND t.status <> 'finished')"
    " OR EXISTS (SELECT 1 FROM exam_task_papers p JOIN exam_tasks t ON t.id = p.exam_task_id"
    " WHERE p.question_bank_id = b.id AND t.status <> 'finished')"
    " OR EXISTS (SELECT 1 FROM exam_candidates c JOIN exam_tasks t ON t.id = c.exam_task_id"
    " WHERE c.question_bank_id = b.id AND t.status <> 'finished')"
    " OR EXISTS (SELECT 1 FROM exam_group_seat_plans sp JOIN exam_tasks t"
    " ON t.id = sp.exam_task_id WHERE sp.question_bank_id = b.id AND t.status <> 'finished'))";

// The list's conditions, numbered in the order keyword, subject, status, tags, difficulty.
std::string BankConditions(const QuestionBankFilter& f, pg::Args& args) {
  // The constant condition lets each filter below start with AND, whether or not another came
  // before it.
  std::string where = " WHERE 1=1";
  const std::string keyword = text::TrimSpace(f.keyword);
  if (!keyword.empty()) {
    // Add returns the value's parameter number, and the one number serves all three columns. With
    // keyword "lens" and status "draft" the text uses $1 for "%lens%" and $2 for the status.
    const std::string n = "$" + std::to_string(args.Add("%" + keyword + "%"));
    where +=
        " AND (b.name ILIKE " + n + " OR b.paper_no ILIKE " + n + " OR b.summary ILIKE " + n + ")";
  }
  const std::string subject = text::TrimSpace(f.subject);
  if (!subject.empty()) where += " AND b.subject = $" + std::to_string(args.Add(subject));
  const std::string status = text::TrimSpace(f.status);
  if (!status.empty()) where += " AND b.status = $" + std::to_string(args.Add(status));
  // A bank matches if it has at least one of the tags; it need not have them all.
  if (!f.tag_ids.empty()) {
    std::vector<std::string> ids;
    ids.reserve(f.tag_ids.size());
    // The ids travel as one array literal, so the number of parameters does not grow with the
    // number of tags.
    for (int64_t id : f.tag_ids) ids.push_back(std::to_string(id));
    where +=
        " AND EXISTS (SELECT 1 FROM question_tag_links l WHERE l.bank_id = b.id"
        " AND l.tag_id = ANY($" +
        std::to_string(args.Add(pg::ArrayLiteral(ids))) + "::bigint[]))";
  }
  // Setting either bound leaves out banks without a computed difficulty. Both bounds sit in one
  // EXISTS, so a single stats row must meet both, and the ends are included.
  if (f.difficulty_min || f.difficulty_max) {
    where +=
        " AND EXISTS (SELECT 1 FROM question_difficulty_stats s WHERE s.bank_id = b.id"
        " AND s.difficulty_auto IS NOT NULL";
    if (f.difficulty_min) {
      where += " AND s.difficulty_auto >= $" + std::to_string(args.Add(*f.difficulty_min));
    }
    if (f.difficulty_max) {
      where += " AND s.difficulty_auto <= $" + std::to_string(args.Add(*f.difficulty_max));
    }
    where += ")";
  }
  // This condition takes no parameters but refers to the alias b, which each query using these
  // conditions must give to question_banks.
  if (f.exclude_open_exam_papers) where += std::string(" AND NOT ") + kOpenExamPaper;
  return where;
}

// A time bound as epoch microseconds; NULL for none.
std::optional<int64_t> BankTimeMicros(
    const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  // Whole microseconds are also the resolution of timestamptz; anything finer is cut off.
  return std::chrono::duration_cast<std::chrono::microseconds>(t->time_since_epoch()).count();
}

// A NULL parameter makes the whole sum NULL, so an absent time clears the column.
const char kBankTimeFromMicros[] = "'epoch'::timestamptz + $%d::bigint * interval '1 microsecond'";

std::string BankTimeFromMicros(int n) {
  std::string out = kBankTimeFromMicros;
  // Swaps the two characters of the marker for the parameter number: 12 gives $12::bigint.
  out.replace(out.find("%d"), 2, std::to_string(n));
  return out;
}

// The flag is stored as false for any subject but "biology", whatever the caller sent. The
// comparison is exact, so the subject must already be in that form.
bool EyepieceStored(const QuestionBankMeta& m) {
  return m.eyepiece_enabled && m.subject == "biology";
}

// Zero and negative values count as not given: with fallback 15, 0 gives 15 while 1 stays 1.
int BankIntOr(int v, int fallback) { return v < 1 ? fallback : v; }

// After a conditional change that changed no row: the bank's status, or QuestionBankNotFound.
std::string BankStatusOrNotFound(Store& store, int64_t bank_id) {
  // A separate query after the failed change, so it tells the status as it is now.
  pg::Result r = store.pool.Query("SELECT status FROM question_banks WHERE id = $1", bank_id);
  if (r.empty()) throw QuestionBankNotFound();
  return r[0][0].as<std::string>();
}

// Starts with a space because it is appended right after AND. The column has no alias, so it suits
// statements on question_banks alone. Keep it in step with QuestionBankEditable, which
// LockEditableQuestionBank uses for the same rule.
const char kBankEditable[] = " status IN ('draft', 'disabled')";

}  // namespace

QuestionBankListPage ListQuestionBanksPaged(Store& store, const QuestionBankFilter& f, int page,
                                            int page_size) {
  pg::Args args;
  const std::string where = BankConditions(f, args);
  // The count has to run before the page query is built: at this point args holds just the
  // filter's values, and PostgreSQL rejects parameters that the text does not use.
  QuestionBankListPage out;
  out.total =
      store.pool.QueryRow("SELECT count(*) FROM question_banks b" + where, args)[0].as<int64_t>();
  const PageReq req = Normalize({page, page_size});
  std::string sql = kBankColumns + where + " ORDER BY b.updated_at DESC";
  AppendLimitOffset(sql, args, req);
  pg::Result rows = store.pool.Query(sql, args);
  out.items.reserve(rows.size());
  for (const auto& r : rows) out.items.push_back(ScanBank(r));
  // The page reported to the caller is worked out from the number of rows actually read, not just
  // from the request.
  const PageReq shown = ReportedPage(req, out.items.size());
  out.page = shown.page;
  out.page_size = shown.page_size;
  return out;
}

// Leaves it to Normalize what a page and size of 0 mean. The count query still runs, and its
// result is dropped.
std::vector<QuestionBank> ListQuestionBanks(Store& store, const QuestionBankFilter& f) {
  return ListQuestionBanksPaged(store, f, 0, 0).items;
}

QuestionBank GetQuestionBank(Store& store, int64_t bank_id) {
  // Built on the first call and kept, since the text never changes.
  static const std::string kBank = kBankColumns + " WHERE b.id = $1";
  pg::Result rows = store.pool.Query(kBank, bank_id);
  if (rows.empty()) throw QuestionBankNotFound();
  QuestionBank b = ScanBank(rows[0]);

  // The id settles the order between items that share a sort_order, so repeated reads give the
  // same sequence.
  static const std::string kItems =
      "SELECT id, bank_id, question_type, title, body_json::text, answer_card_type,"
      " scoring_points::text, sort_order, " +
      pg::Micros("created_at") +
      " FROM question_bank_items WHERE bank_id = $1 ORDER BY sort_order, id";
  pg::Result items = store.pool.Query(kItems, bank_id);
  b.items.reserve(items.size());
  for (const auto& row : items) {
    QuestionBankItem it;
    it.id = row[0].as<int64_t>();
    it.bank_id = row[1].as<int64_t>();
    it.question_type = row[2].as<std::string>();
    it.title = row[3].as<std::string>();
    it.body_json = row[4].as<std::string>();
    it.answer_card_type = row[5].as<std::string>();
    it.scoring_points = row[6].as<std::string>();
    it.sort_order = row[7].as<int>();
    it.created_at = pg::Time(row[8]);
    // The query selects no change time; items are replaced as a whole here, so the creation time
    // stands in for it.
    it.updated_at = it.created_at;
    b.items.push_back(std::move(it));
  }
  return b;
}

// Leaves out the item count and total score, which cost a subquery and a function call per bank.
// Fields not selected, such as pass_score, compose_rules and publish_at, keep the struct's initial
// values and must not be taken for stored ones. The positions 0 to 13 belong to this query and
// differ from those in ScanBank.
QuestionBank GetQuestionBankHeader(Store& store, int64_t bank_id) {
  static const std::string kHeader =
      "SELECT b.id, b.name, COALESCE(b.paper_no, ''), b.subject, COALESCE(b.grade_level, ''),"
      " COALESCE(b.summary, ''), b.record_duration_minutes, b.status, b.eyepiece_enabled,"
      " b.experiment_id, COALESCE(e.name, ''), b.created_by, " +
      pg::Micros("b.created_at") + ", " + pg::Micros("b.updated_at") +
      " FROM question_banks b LEFT JOIN experiments e ON e.id = b.experiment_id WHERE b.id = $1";
  pg::Result rows = store.pool.Query(kHeader, bank_id);
  if (rows.empty()) throw QuestionBankNotFound();
  const pg::Row r = rows[0];
  QuestionBank b;
  b.id = r[0].as<int64_t>();
  b.name = r[1].as<std::string>();
  b.paper_no = r[2].as<std::string>();
  b.subject = r[3].as<std::string>();
  b.grade_level = r[4].as<std::string>();
  b.summary = r[5].as<std::string>();
  b.record_duration_minutes = r[6].as<int>();
  b.status = r[7].as<std::string>();
  b.eyepiece_enabled = r[8].as<bool>();
  b.experiment_id = pg::OptInt(r[9]);
  b.experiment_name = r[10].as<std::string>();
  b.created_by = pg::OptInt(r[11]);
  b.created_at = pg::Time(r[12]);
  b.updated_at = pg::Time(r[13]);
  return b;
}

bool IsOpenExamPaper(Store& store, int64_t bank_id) {
  static const std::string kSQL =
      std::string("SELECT ") + kOpenExamPaper + " FROM question_banks b WHERE b.id = $1";
  pg::Result rows = store.pool.Query(kSQL, bank_id);
  // An unknown bank gives false rather than an exception.
  return !rows.empty() && rows[0][0].as<bool>();
}

// Never returns zero or less: no bank, an unknown bank and a bank whose items add up to nothing
// all give kDefaultFullMarks. Callers can therefore divide by the result.
int64_t PaperFullMarks(Store& store, std::optional<int64_t> bank_id) {
  if (!bank_id) return kDefaultFullMarks;
  pg::Result rows = store.pool.Query(
      "SELECT question_bank_total_score(b.id) FROM question_banks b WHERE b.id = $1", *bank_id);
  const int64_t total = rows.empty() ? 0 : rows[0][0].as<int64_t>();
  return total > 0 ? total : kDefaultFullMarks;
}

// The new bank is a draft whatever the caller passes, and a created_by of 0 is stored as NULL.
// Pass mark, exam duration and publish time are not written here but by UpdateQuestionBank.
QuestionBank CreateQuestionBank(Store& store, const QuestionBankMeta& m, int64_t created_by) {
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO question_banks (name, paper_no, subject, grade_level, summary,"
              " record_duration_minutes, experiment_id, eyepiece_enabled, created_by, status)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'draft') RETURNING id",
              m.name, m.paper_no, m.subject, m.grade_level, m.summary,
              BankIntOr(m.record_duration_minutes, 15), m.experiment_id, EyepieceStored(m),
              pg::NullIfZero(created_by))[0]
          .as<int64_t>();
  // Read back so that the caller also gets the experiment's name and the values the database fills
  // in.
  return GetQuestionBank(store, id);
}

// Overwrites every field it names rather than merging, so the caller must pass the complete
// record; leaving out publish_at, for example, removes a planned publication.
void UpdateQuestionBank(Store& store, int64_t bank_id, const QuestionBankMeta& m) {
  static const std::string kUpdate =
      "UPDATE question_banks SET name = $2, paper_no = $3, subject = $4, grade_level = $5,"
      " summary = $6, record_duration_minutes = $7, experiment_id = $8, eyepiece_enabled = $9,"
      " pass_score = $10, exam_duration_minutes = $11, publish_at = " +
      BankTimeFromMicros(12) + ", updated_at = now() WHERE id = $1 AND" + kBankEditable;
  const uint64_t n =
      store.pool.Exec(kUpdate, bank_id, m.name, m.paper_no, m.subject, m.grade_level, m.summary,
                      BankIntOr(m.record_duration_minutes, 15), m.experiment_id, EyepieceStored(m),
                      BankIntOr(m.pass_score, 60), BankIntOr(m.exam_duration_minutes, 90),
                      BankTimeMicros(m.publish_at));
  if (n == 0) {
    // Called for its exception: a missing bank ends here with QuestionBankNotFound. If it returns,
    // the bank exists and its status was the obstacle.
    BankStatusOrNotFound(store, bank_id);
    throw QuestionBankNotEditable();
  }
}

void UpdateQuestionBankPackMeta(Store& store, int64_t bank_id, const std::string& compose_rules,
                                std::optional<double> target_difficulty) {
  // Empty rules become {} because an empty string is not valid jsonb. A missing target difficulty
  // is stored as NULL.
  const uint64_t n = store.pool.Exec(
      std::string("UPDATE question_banks SET compose_rules = $2::jsonb, target_difficulty = $3,"
                  " updated_at = now() WHERE id = $1 AND") +
          kBankEditable,
      bank_id, compose_rules.empty() ? std::string("{}") : compose_rules, target_difficulty);
  // Makes no second query, so an unknown bank is reported as not editable too.
  if (n == 0) throw QuestionBankNotEditable();
}

// Works from draft and from disabled, and clears disabled_at so that an enabled bank carries no
// old disabling time.
void EnableQuestionBank(Store& store, int64_t bank_id) {
  const uint64_t n = store.pool.Exec(
      std::string("UPDATE question_banks SET status = 'enabled', enabled_at = now(),"
                  " disabled_at = NULL, updated_at = now() WHERE id = $1 AND") +
          kBankEditable,
      bank_id);
  if (n > 0) return;
  // The status is looked up while the message is being built, so a missing bank throws
  // QuestionBankNotFound before this error exists. A bank already enabled gives "cannot enable
  // bank in status enabled".
  throw QuestionBankStatusError("cannot enable bank in status " +
                                BankStatusOrNotFound(store, bank_id));
}

void DisableQuestionBank(Store& store, int64_t bank_id) {
  // Only an enabled bank can be disabled; a draft ends in the status error below. The time of
  // enabling is kept.
  const uint64_t n = store.pool.Exec(
      "UPDATE question_banks SET status = 'disabled', disabled_at = now(), updated_at = now()"
      " WHERE id = $1 AND status = 'enabled'",
      bank_id);
  if (n > 0) return;
  throw QuestionBankStatusError("cannot disable bank in status " +
                                BankStatusOrNotFound(store, bank_id));
}

// FOR UPDATE holds the row until the transaction ends, so nobody can enable the bank between this
// check and the caller's writes. It must run in the same transaction as those writes.
std::string LockEditableQuestionBank(pg::Tx& tx, int64_t bank_id) {
  pg::Result r =
      pg::Exec(tx, "SELECT status FROM question_banks WHERE id = $1 FOR UPDATE", bank_id);
  if (r.empty()) throw QuestionBankNotFound();
  std::string status = r[0][0].as<std::string>();
  if (!QuestionBankEditable(status)) throw QuestionBankNotEditable();
  return status;
}

// Does not check the bank's status, so the caller should hold the lock from
// LockEditableQuestionBank. The items' own id and bank_id are ignored: the database assigns ids,
// and bank_id comes from the argument.
void InsertQuestionBankItems(pg::Tx& tx, int64_t bank_id,
                             const std::vector<QuestionBankItem>& items) {
  if (items.empty()) return;
  // One array per column, all of the same length; entry k of each makes up row k. The whole list
  // goes in with one statement of seven parameters, however many items there are.
  std::vector<std::string> types, titles, bodies, cards, points, orders;
  for (const QuestionBankItem& it : items) {
    types.push_back(it.question_type);
    titles.push_back(it.title);
    // An empty string would fail the jsonb cast and with it the entire insert, so it becomes an
    // empty object, and empty points an empty array.
    bodies.push_back(it.body_json.empty() ? "{}" : it.body_json);
    cards.push_back(it.answer_card_type);
    points.push_back(it.scoring_points.empty() ? "[]" : it.scoring_points);
    orders.push_back(std::to_string(it.sort_order));
  }
  // Sorting by the ordinality number makes new ids follow the order of the vector, which
  // GetQuestionBank relies on when sort_order values are equal.
  pg::Exec(tx,
           "INSERT INTO question_bank_items (bank_id, question_type, title, body_json,"
           " answer_card_type, scoring_points, sort_order)"
           " SELECT $1, u.qt, u.title, u.body::jsonb, u.card, u.points::jsonb, u.ord"
           " FROM unnest($2::text[], $3::text[], $4::text[], $5::text[], $6::text[], $7::int[])"
           " WITH ORDINALITY AS u(qt, title, body, card, points, ord, n) ORDER BY u.n",
           bank_id, pg::ArrayLiteral(types), pg::ArrayLiteral(titles), pg::ArrayLiteral(bodies),
           pg::ArrayLiteral(cards), pg::ArrayLiteral(points), pg::ArrayLiteral(orders));
}

void ReplaceQuestionBankItems(Store& store, int64_t bank_id,
                              const std::vector<QuestionBankItem>& items) {
  store.pool.WithTx([&](pg::Work& tx) {
    // Must come before the delete: a bank that is missing or not editable throws here, while its
    // items are still untouched.
    LockEditableQuestionBank(tx, bank_id);
    pg::Exec(tx, "DELETE FROM question_bank_items WHERE bank_id = $1", bank_id);
    InsertQuestionBankItems(tx, bank_id, items);
    // Items live in their own table, so the bank's change time has to be set by hand; the list is
    // sorted by it. An empty list of items still gets here and leaves the bank without any.
    pg::Exec(tx, "UPDATE question_banks SET updated_at = now() WHERE id = $1", bank_id);
  });
}

// An enabled bank cannot be deleted; it has to be disabled first. Even an editable one stays if
// another row refers to it, which the foreign key decides.
void DeleteQuestionBank(Store& store, int64_t bank_id) {
  uint64_t n = 0;
  try {
    n = store.pool.Exec(std::string("DELETE FROM question_banks WHERE id = $1 AND") + kBankEditable,
                        bank_id);
  } catch (const pg::ForeignKeyViolation&) {
    throw QuestionBankReferenced();  // a paper of an exam task (or another row) still names it
  }
  if (n == 0) {
    BankStatusOrNotFound(store, bank_id);
    throw QuestionBankNotEditable();
  }
}

std::vector<int64_t> ListQuestionBanksDueForPublish(Store& store, int limit) {
  // Also turns a negative limit, which PostgreSQL rejects, into a usable one.
  if (limit < 1) limit = 50;
  // Only drafts are taken, so a bank disabled by hand does not come back through an old publish
  // time. The longest overdue come first.
  pg::Result rows = store.pool.Query(
      "SELECT id FROM question_banks WHERE status = 'draft' AND publish_at IS NOT NULL"
      " AND publish_at <= now() ORDER BY publish_at, id LIMIT $1",
      limit);
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r[0].as<int64_t>());
  return out;
}

int PublishDueQuestionBanks(Store& store) {
  // Handles at most 50 banks per call and leaves the rest due for the next one: 120 due banks take
  // three calls, of 50, 50 and 20. The result counts the rows really changed, which can be fewer
  // than were listed.
  const std::vector<int64_t> due = ListQuestionBanksDueForPublish(store, 50);
  if (due.empty()) return 0;
  std::vector<std::string> ids;
  ids.reserve(due.size());
  for (int64_t id : due) ids.push_back(std::to_string(id));
  // One statement for the whole batch; a bank that left "draft" (or lost its publish time) since
  // the listing is skipped.
  return static_cast<int>(store.pool.Exec(
      "UPDATE question_banks SET status = 'enabled', enabled_at = now(), disabled_at = NULL,"
      " updated_at = now() WHERE id = ANY($1::bigint[]) AND status = 'draft'"
      " AND publish_at IS NOT NULL AND publish_at <= now()",
      pg::ArrayLiteral(ids)));
}

QuestionBankOmrSettings GetQuestionBankOmrSettings(Store& store, int64_t bank_id) {
  // A missing layout comes back as the text null, so the caller can parse the string as JSON in
  // either case.
  pg::Result r = store.pool.Query(
      "SELECT id, omr_enabled, COALESCE(omr_layout_json::text, 'null') FROM question_banks"
      " WHERE id = $1",
      bank_id);
  if (r.empty()) throw QuestionBankNotFound();
  return {r[0][0].as<int64_t>(), r[0][1].as<bool>(), r[0][2].as<std::string>()};
}

void UpdateQuestionBankOmrSettings(Store& store, int64_t bank_id, bool omr_enabled,
                                   const std::string& omr_layout_json) {
  // An empty layout is sent as SQL NULL, since an empty string would fail the jsonb cast. Passing
  // back the text null stores a JSON null instead, which GetQuestionBankOmrSettings reads the same
  // way.
  std::optional<std::string> layout;
  if (!omr_layout_json.empty()) layout = omr_layout_json;
  const uint64_t n = store.pool.Exec(
      std::string("UPDATE question_banks SET omr_enabled = $2, omr_layout_json = $3::jsonb,"
                  " updated_at = now() WHERE id = $1 AND") +
          kBankEditable,
      bank_id, omr_enabled, layout);
  // Covers an unknown bank as well, as in UpdateQuestionBankPackMeta.
  if (n == 0) throw QuestionBankNotEditable();
}

}  // namespace orvella::repository
