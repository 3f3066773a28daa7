/*
 * Runs the question bank functions against a real PostgreSQL database. The tests put rows in place
 * with direct SQL, often in states the functions themselves would refuse to create, then call one
 * function and check its result, its exception or the rows left behind. Helpers that write
 * directly skip the status rules, which is how a test gets an enabled bank with items. Expected
 * JSON texts are in the form PostgreSQL prints for jsonb, not in the form that was sent.
 */
#include "internal/repository/questionbanks/question_bank.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class QuestionBankStore : public testing::StoreSuite {
 protected:
  QuestionBankStore()
      : StoreSuite({"question_bank_items", "question_banks", "experiments", "exam_tasks",
                    "question_tags", "lab_equipment"}) {}

  // Sets the name alone, so everything else comes from the column defaults; the tests count on a
  // new bank being "draft" with no publish time.
  static int64_t Bank(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO question_banks (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Goes past the editable check, so it also adds items to an enabled bank. `points` is cast to
  // jsonb and must be valid JSON: "[]" works for no points, "" would fail.
  static void Item(int64_t bank, int sort, const std::string& title, const std::string& points) {
    pool().Exec(
        "INSERT INTO question_bank_items (bank_id, title, sort_order, scoring_points,"
        " body_json) VALUES ($1, $2, $3, $4::jsonb, '{\"card_questions\":[]}')",
        bank, title, sort, points);
  }
  // Changes the status alone, without the transition rules and without touching enabled_at or
  // disabled_at.
  static void SetStatus(int64_t bank, const std::string& status) {
    pool().Exec("UPDATE question_banks SET status = $2 WHERE id = $1", bank, status);
  }
  static std::string Status(int64_t bank) {
    return pool()
        .QueryRow("SELECT status FROM question_banks WHERE id = $1", bank)[0]
        .as<std::string>();
  }
  // Sorts the names so that the filter tests check which banks match and not the order they come
  // in.
  static std::vector<std::string> Names(const std::vector<QuestionBank>& banks) {
    std::vector<std::string> out;
    for (const auto& b : banks) out.push_back(b.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Fills in an item for ReplaceQuestionBankItems; the bank ID stays 0 because the call names the
  // bank itself.
  static QuestionBankItem NewItem(const std::string& title, const std::string& body,
                                  const std::string& points, int sort) {
    QuestionBankItem it;
    it.question_type = "single_choice";
    it.title = title;
    it.body_json = body;
    it.answer_card_type = "image";
    it.scoring_points = points;
    it.sort_order = sort;
    return it;
  }
};

TEST_F(QuestionBankStore, ReadsBankWithItemsInOrder) {
  const int64_t exp = pool()
                          .QueryRow(
                              "INSERT INTO experiments (name, subject, status)"
                              " VALUES ('单摆', 'physics', 'enabled') RETURNING id")[0]
                          .as<int64_t>();
  const int64_t bank = Bank("期中卷");
  pool().Exec("UPDATE question_banks SET experiment_id = $2 WHERE id = $1", bank, exp);
  // The total is 1.5 + 1.5 = 3, with p2 below adding nothing as it has no max_score. Rounding each
  // point before adding would give 4, so this also fixes that the sum is rounded last.
  Item(bank, 2, "second", R"([{"id":"p1","max_score":1.5}])");
  // Shares sort order 1 with the next item, so the lower ID must decide that first-a comes before
  // first-b. The item with sort order 2 was inserted first, so insertion order alone would fail.
  Item(bank, 1, "first-a", R"([{"id":"p1","max_score":1.5},{"id":"p2"}])");
  Item(bank, 1, "first-b", "[]");

  const QuestionBank b = GetQuestionBank(store(), bank);
  EXPECT_EQ(b.name, "期中卷");
  EXPECT_EQ(b.status, kQuestionBankDraft);
  EXPECT_EQ(b.pass_score, 60);
  EXPECT_EQ(b.exam_duration_minutes, 90);
  EXPECT_EQ(b.compose_rules, "{}");
  EXPECT_EQ(b.experiment_name, "单摆");
  EXPECT_EQ(b.item_count, 3);
  EXPECT_EQ(b.total_score, 3);
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.items[0].title, "first-a");
  EXPECT_EQ(b.items[1].title, "first-b");
  EXPECT_EQ(b.items[2].title, "second");
  // The text went in without a space after the colon; jsonb keeps the value, not the spelling, and
  // prints it with one.
  EXPECT_EQ(b.items[0].body_json, R"({"card_questions": []})");
  EXPECT_EQ(b.items[0].updated_at, b.items[0].created_at);
}

TEST_F(QuestionBankStore, EmptyAndMissingBanks) {
  const int64_t bank = Bank("空卷");
  const QuestionBank b = GetQuestionBank(store(), bank);
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.item_count, 0);
  EXPECT_EQ(b.total_score, 0);
  try {
    // The bank above is the newest, so an ID 100 higher names no row.
    GetQuestionBank(store(), bank + 100);
    // Ends the test when the call returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const QuestionBankNotFound& e) {
    EXPECT_STREQ(e.what(), "question bank not found");
  }
}

TEST_F(QuestionBankStore, HeaderWithoutItems) {
  const int64_t bank = Bank("练习卷");
  pool().Exec("UPDATE question_banks SET status = 'enabled', paper_no = 'P-7' WHERE id = $1", bank);
  // The bank does have an item, so the empty list below shows that the header read leaves items
  // out, not that there are none.
  Item(bank, 1, "only", R"([{"id":"p1","max_score":4}])");

  const QuestionBank b = GetQuestionBankHeader(store(), bank);
  EXPECT_EQ(b.id, bank);
  EXPECT_EQ(b.name, "练习卷");
  EXPECT_EQ(b.paper_no, "P-7");
  EXPECT_EQ(b.status, kQuestionBankEnabled);
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.experiment_id, std::nullopt);
  EXPECT_THROW(GetQuestionBankHeader(store(), bank + 100), QuestionBankNotFound);
}

TEST_F(QuestionBankStore, ListPagingAndFilters) {
  const int64_t a = Bank("Alpha 力学");
  const int64_t b = Bank("Beta");
  const int64_t c = Bank("Gamma");
  // Gives the three banks different subjects, paper numbers and summaries, so that a filter below
  // can be traced to the one column that matched.
  pool().Exec("UPDATE question_banks SET subject = 'physics', summary = 'has 100%' WHERE id = $1",
              a);
  pool().Exec("UPDATE question_banks SET subject = 'chemistry', paper_no = 'ALP-2' WHERE id = $1",
              b);
  SetStatus(c, "enabled");
  // Newest change first.
  pool().Exec("UPDATE question_banks SET updated_at = now() - interval '1 hour' WHERE id = $1", a);
  // The times give the order c, a, b. Descending IDs would give c, b, a, so a list sorted by ID
  // fails the check of the last place.
  pool().Exec("UPDATE question_banks SET updated_at = now() - interval '2 hour' WHERE id = $1", b);
  pool().Exec("UPDATE question_banks SET updated_at = now() WHERE id = $1", c);

  // Page and size 0 turn paging off, and the reported size is then the 3 rows read.
  QuestionBankListPage all = ListQuestionBanksPaged(store(), {}, 0, 0);
  EXPECT_EQ(all.total, 3);
  EXPECT_EQ(all.page, 1);
  EXPECT_EQ(all.page_size, 3);
  ASSERT_EQ(all.items.size(), 3u);
  EXPECT_EQ(all.items[0].id, c);
  EXPECT_EQ(all.items[2].id, b);

  // Page 2 of size 2 skips c and a and leaves b, while the total still counts all 3 matches.
  QuestionBankListPage p2 = ListQuestionBanksPaged(store(), {}, 2, 2);
  EXPECT_EQ(p2.total, 3);
  ASSERT_EQ(p2.items.size(), 1u);
  EXPECT_EQ(p2.items[0].id, b);
  // A page size alone is enough to turn paging on: page 0 becomes 1 and the size of 500 is cut to
  // 200.
  QuestionBankListPage capped = ListQuestionBanksPaged(store(), {}, 0, 500);
  EXPECT_EQ(capped.page, 1);
  EXPECT_EQ(capped.page_size, 200);
  QuestionBankListPage none = ListQuestionBanksPaged(store(), {.subject = "biology"}, 0, 0);
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(none.items.empty());
  // An unpaged list without rows reports 20, not 0.
  EXPECT_EQ(none.page_size, 20);

  // Keyword over name, paper number and summary, case-insensitive; subject and status trimmed.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.keyword = " alp "})),
            (std::vector<std::string>{"Alpha 力学", "Beta"}));
  // Only the summary of a holds this text, so the match must come from that column.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.keyword = "100%"})),
            (std::vector<std::string>{"Alpha 力学"}));
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.subject = " physics "})),
            (std::vector<std::string>{"Alpha 力学"}));
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.status = "enabled"})),
            (std::vector<std::string>{"Gamma"}));
  // All three names contain an "a"; the status drops Gamma, so the filters are joined with AND.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.keyword = "a", .status = "draft"})),
            (std::vector<std::string>{"Alpha 力学", "Beta"}));

  // Tags: any of the given tags on any card question.
  const int64_t t1 = pool()
                         .QueryRow("INSERT INTO question_tags (name) VALUES ('t1') RETURNING id")[0]
                         .as<int64_t>();
  const int64_t t2 = pool()
                         .QueryRow("INSERT INTO question_tags (name) VALUES ('t2') RETURNING id")[0]
                         .as<int64_t>();
  pool().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id) VALUES ($1, $2, 'q1')",
      t1, a);
  pool().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id) VALUES ($1, $2, 'q3')",
      t2, b);
  // Bank a has only t1 and bank b only t2, so requiring both tags would find nothing.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.tag_ids = {t1, t2}})),
            (std::vector<std::string>{"Alpha 力学", "Beta"}));
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.tag_ids = {t2}})),
            (std::vector<std::string>{"Beta"}));

  // Difficulty: one measured row within both bounds; unmeasured rows never match.
  pool().Exec(
      "INSERT INTO question_difficulty_stats (bank_id, card_question_id, answered_count, "
      "difficulty_auto)"
      " VALUES ($1, 'q1', 10, 0.2), ($1, 'q2', 10, 0.8), ($2, 'q1', 3, NULL)",
      a, b);
  // Bank a matches through q1 at 0.2, although its q2 at 0.8 lies above the bound. The only row of
  // b has a NULL difficulty and cannot match.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.difficulty_max = 0.5})),
            (std::vector<std::string>{"Alpha 力学"}));
  // The 0.8 row meets the minimum and the 0.2 row the maximum, but no single row meets both.
  // Checking the bounds on separate rows would wrongly return a.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.difficulty_min = 0.3, .difficulty_max = 0.7})),
            (std::vector<std::string>{}));
  // Equal bounds match the row at exactly 0.8, so both ends are inclusive.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.difficulty_min = 0.8, .difficulty_max = 0.8})),
            (std::vector<std::string>{"Alpha 力学"}));
  // A minimum of 0 still filters, because the presence of the bound counts and not its value: b
  // has no measured row and c has no row at all.
  EXPECT_EQ(Names(ListQuestionBanks(store(), {.difficulty_min = 0.0})),
            (std::vector<std::string>{"Alpha 力学"}));
}

TEST_F(QuestionBankStore, CreateAndUpdateDefaults) {
  QuestionBankMeta m{.name = "生物卷",
                     .subject = "biology",
                     .record_duration_minutes = 0,
                     .eyepiece_enabled = true};
  // A creator of 0 must read back as none, and the record duration of 0 as 15.
  QuestionBank b = CreateQuestionBank(store(), m, 0);
  EXPECT_EQ(b.status, "draft");
  EXPECT_EQ(b.record_duration_minutes, 15);
  EXPECT_TRUE(b.eyepiece_enabled);
  EXPECT_EQ(b.created_by, std::nullopt);
  EXPECT_EQ(b.pass_score, 60);
  EXPECT_EQ(b.exam_duration_minutes, 90);
  EXPECT_FALSE(b.publish_at);

  // The eyepiece flag is still true in the meta; changing the subject alone must make the stored
  // flag false.
  m.subject = "physics";
  m.record_duration_minutes = 20;
  QuestionBank p = CreateQuestionBank(store(), m, 0);
  EXPECT_FALSE(p.eyepiece_enabled);
  EXPECT_EQ(p.record_duration_minutes, 20);

  // A whole hour survives the microsecond precision of PostgreSQL timestamps, so the exact
  // comparison below holds.
  const auto when = std::chrono::sys_days{std::chrono::year{2030} / 1 / 2} + std::chrono::hours(3);
  QuestionBankMeta u{.name = "物理卷",
                     .paper_no = "P1",
                     .subject = "physics",
                     .record_duration_minutes = -1,
                     .pass_score = 0,
                     .exam_duration_minutes = 0,
                     .publish_at = when};
  // The values below 1 fall back one by one: record duration -1 to 15, pass score 0 to 60, exam
  // duration 0 to 90.
  UpdateQuestionBank(store(), p.id, u);
  p = GetQuestionBank(store(), p.id);
  EXPECT_EQ(p.name, "物理卷");
  EXPECT_EQ(p.paper_no, "P1");
  EXPECT_EQ(p.record_duration_minutes, 15);
  EXPECT_EQ(p.pass_score, 60);
  EXPECT_EQ(p.exam_duration_minutes, 90);
  ASSERT_TRUE(p.publish_at);
  EXPECT_EQ(*p.publish_at, when);
  // An update writes the publish time as given, so an absent one clears the stored time and does
  // not keep it.
  u.publish_at.reset();
  u.pass_score = 75;
  UpdateQuestionBank(store(), p.id, u);
  p = GetQuestionBank(store(), p.id);
  EXPECT_FALSE(p.publish_at);
  EXPECT_EQ(p.pass_score, 75);

  // Enabled directly, as only the refusal of the updates is tested here.
  SetStatus(p.id, "enabled");
  EXPECT_THROW(UpdateQuestionBank(store(), p.id, u), QuestionBankNotEditable);
  EXPECT_THROW(UpdateQuestionBank(store(), p.id + 100, u), QuestionBankNotFound);
  EXPECT_THROW(UpdateQuestionBankPackMeta(store(), p.id, "{}", 0.4), QuestionBankNotEditable);
  // Unlike UpdateQuestionBank just above, the pack meta update reports a missing bank as not
  // editable: it sees only that no row changed.
  EXPECT_THROW(UpdateQuestionBankPackMeta(store(), p.id + 100, "{}", 0.4), QuestionBankNotEditable);

  UpdateQuestionBankPackMeta(store(), b.id, "", 0.4);
  b = GetQuestionBank(store(), b.id);
  EXPECT_EQ(b.compose_rules, "{}");
  EXPECT_EQ(b.target_difficulty, 0.4);
  // An absent difficulty clears the 0.4 set before; both values are replaced together.
  UpdateQuestionBankPackMeta(store(), b.id, R"({"mode":"fixed"})", std::nullopt);
  b = GetQuestionBank(store(), b.id);
  EXPECT_EQ(b.compose_rules, R"({"mode": "fixed"})");
  EXPECT_FALSE(b.target_difficulty);
}

// Walks one bank from draft to enabled, disabled and enabled again, with a refused step in between
// at two points.
TEST_F(QuestionBankStore, StatusTransitions) {
  const int64_t bank = Bank("卷");
  EXPECT_THROW(DisableQuestionBank(store(), bank), QuestionBankStatusError);
  // The check above has proved the exception, so this call only reads its text. It can be repeated
  // because a refused transition leaves the bank a draft.
  try {
    DisableQuestionBank(store(), bank);
  } catch (const QuestionBankStatusError& e) {
    EXPECT_STREQ(e.what(), "cannot disable bank in status draft");
  }
  EnableQuestionBank(store(), bank);
  QuestionBank b = GetQuestionBank(store(), bank);
  EXPECT_EQ(b.status, "enabled");
  EXPECT_TRUE(b.enabled_at);
  try {
    EnableQuestionBank(store(), bank);
    FAIL() << "enabled twice";
  } catch (const QuestionBankStatusError& e) {
    EXPECT_STREQ(e.what(), "cannot enable bank in status enabled");
  }
  DisableQuestionBank(store(), bank);
  b = GetQuestionBank(store(), bank);
  EXPECT_EQ(b.status, "disabled");
  // Disabling keeps the time of the last enabling; only enabling again clears the opposite time,
  // as checked below.
  EXPECT_TRUE(b.enabled_at);
  EXPECT_TRUE(b.disabled_at);
  EnableQuestionBank(store(), bank);
  b = GetQuestionBank(store(), bank);
  EXPECT_FALSE(b.disabled_at);
  // A missing bank must be told apart from one in the wrong status, so the error is not
  // QuestionBankStatusError.
  EXPECT_THROW(EnableQuestionBank(store(), bank + 100), QuestionBankNotFound);
  EXPECT_THROW(DisableQuestionBank(store(), bank + 100), QuestionBankNotFound);
}

TEST_F(QuestionBankStore, ReplaceItems) {
  const int64_t bank = Bank("卷");
  // Worth 9 points, so if it outlived the replacement the total below would be 12 and not 3.
  Item(bank, 1, "old", R"([{"max_score":9}])");
  // The list order is a, b but the sort orders are 2 and 1, so reading back must give b first. The
  // empty body of a and the empty points of b test the stored defaults.
  ReplaceQuestionBankItems(
      store(), bank,
      {NewItem("a", "", R"([{"id":"p1","max_score":1.5},{"id":"p2","max_score":1.5}])", 2),
       NewItem("b", R"({"card_questions":[{"id":"q1"}]})", "", 1)});
  QuestionBank b = GetQuestionBank(store(), bank);
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].title, "b");
  EXPECT_EQ(b.items[0].scoring_points, "[]");
  EXPECT_EQ(b.items[1].body_json, "{}");
  EXPECT_EQ(b.total_score, 3);
  EXPECT_EQ(b.item_count, 2);

  // A failing replacement keeps the old items.
  EXPECT_ANY_THROW(ReplaceQuestionBankItems(store(), bank, {NewItem("bad", "{", "", 1)}));
  // The body "{" is not valid JSON and makes the database refuse the row. A count of 2 shows that
  // the removal of a and b was rolled back with it.
  EXPECT_EQ(GetQuestionBank(store(), bank).item_count, 2);

  // A total of 0.5 must round up to 1, not down to 0.
  ReplaceQuestionBankItems(store(), bank, {NewItem("half", "", R"([{"max_score":0.5}])", 1)});
  EXPECT_EQ(GetQuestionBank(store(), bank).total_score, 1);
  // An empty list is a valid replacement and clears the bank.
  ReplaceQuestionBankItems(store(), bank, {});
  b = GetQuestionBank(store(), bank);
  EXPECT_EQ(b.item_count, 0);
  EXPECT_EQ(b.total_score, 0);

  Item(bank, 1, "kept", "[]");
  SetStatus(bank, "enabled");
  // The status is checked even when there is nothing to insert; otherwise this call would delete
  // the kept item.
  EXPECT_THROW(ReplaceQuestionBankItems(store(), bank, {}), QuestionBankNotEditable);
  EXPECT_EQ(GetQuestionBank(store(), bank).item_count, 1);
  EXPECT_THROW(ReplaceQuestionBankItems(store(), bank + 100, {}), QuestionBankNotFound);
}

// Covers the refusals first, then a deletion with rows in the tables that belong to a bank.
TEST_F(QuestionBankStore, DeleteRules) {
  const int64_t used = Bank("used");
  const int64_t task =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('t') RETURNING id")[0].as<int64_t>();
  // The bank is still a draft, so this exam task row is the only reason to refuse its deletion.
  pool().Exec("INSERT INTO exam_task_papers (exam_task_id, question_bank_id) VALUES ($1, $2)", task,
              used);
  EXPECT_THROW(DeleteQuestionBank(store(), used), QuestionBankReferenced);

  const int64_t on = Bank("on");
  SetStatus(on, "enabled");
  EXPECT_THROW(DeleteQuestionBank(store(), on), QuestionBankNotEditable);
  EXPECT_THROW(DeleteQuestionBank(store(), on + 100), QuestionBankNotFound);

  // Gets one row of each dependent kind: an item, an equipment row, a tag link and a statistics
  // row.
  const int64_t full = Bank("full");
  Item(full, 1, "x", "[]");
  const int64_t eq =
      pool()
          .QueryRow("INSERT INTO lab_equipment (name) VALUES ('烧杯') RETURNING id")[0]
          .as<int64_t>();
  pool().Exec(
      "INSERT INTO question_bank_equipment (bank_id, equipment_id, quantity, sort_order) VALUES "
      "($1, $2, 1, 1)",
      full, eq);
  const int64_t tag = pool()
                          .QueryRow("INSERT INTO question_tags (name) VALUES ('t') RETURNING id")[0]
                          .as<int64_t>();
  pool().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id) VALUES ($1, $2, 'q1')",
      tag, full);
  pool().Exec("INSERT INTO question_difficulty_stats (bank_id, card_question_id) VALUES ($1, 'q1')",
              full);
  // Disabled is the other status that allows deletion, so it is tested here in place of draft.
  SetStatus(full, "disabled");
  DeleteQuestionBank(store(), full);
  EXPECT_THROW(GetQuestionBank(store(), full), QuestionBankNotFound);
  // These counts span the whole tables; 0 is right because no other bank in this test was given
  // such rows.
  EXPECT_EQ(Count("question_bank_items"), 0);
  EXPECT_EQ(Count("question_bank_equipment"), 0);
  EXPECT_EQ(Count("question_tag_links"), 0);
  EXPECT_EQ(Count("question_difficulty_stats"), 0);
}

TEST_F(QuestionBankStore, PublishesDueDraftsFiftyAtATime) {
  // Publish times run from 100 minutes ago for due0 to 50 minutes ago for due50, so due0 is the
  // oldest. With 51 drafts, exactly one is left over after a run of 50.
  for (int i = 0; i < 51; ++i) {
    pool().Exec(
        "INSERT INTO question_banks (name, publish_at) VALUES ($1, now() - $2 * interval '1 "
        "minute')",
        "due" + std::to_string(i), 100 - i);
  }
  const int64_t future = Bank("future");
  pool().Exec("UPDATE question_banks SET publish_at = now() + interval '1 hour' WHERE id = $1",
              future);
  const int64_t off = Bank("off");
  // A day overdue, it would come first in the list if the status were not checked.
  pool().Exec(
      "UPDATE question_banks SET status = 'disabled', publish_at = now() - interval '1 day' WHERE "
      "id = $1",
      off);

  // A limit of 0 falls back to 50, while the limit of 2 below is taken as given.
  const std::vector<int64_t> due = ListQuestionBanksDueForPublish(store(), 0);
  ASSERT_EQ(due.size(), 50u);
  EXPECT_EQ(ListQuestionBanksDueForPublish(store(), 2).size(), 2u);
  EXPECT_EQ(PublishDueQuestionBanks(store()), 50);
  // The newest due draft waits for the next run.
  EXPECT_EQ(pool()
                .QueryRow("SELECT status FROM question_banks WHERE name = 'due50'")[0]
                .as<std::string>(),
            "draft");
  EXPECT_EQ(
      pool().QueryRow("SELECT status FROM question_banks WHERE name = 'due0'")[0].as<std::string>(),
      "enabled");
  // The second run takes the one draft left over and the third finds nothing, so enabled banks are
  // not picked up again.
  EXPECT_EQ(PublishDueQuestionBanks(store()), 1);
  EXPECT_EQ(PublishDueQuestionBanks(store()), 0);
  EXPECT_EQ(Status(future), "draft");
  EXPECT_EQ(Status(off), "disabled");
  // Exactly the 51 due drafts are enabled, and all have an enabling time, so publishing sets it as
  // a manual enabling does.
  EXPECT_EQ(pool()
                .QueryRow("SELECT count(*) FROM question_banks WHERE status = 'enabled' AND "
                          "enabled_at IS NOT NULL")[0]
                .as<int64_t>(),
            51);
}

TEST_F(QuestionBankStore, OmrSettings) {
  const int64_t bank = Bank("卷");
  QuestionBankOmrSettings s = GetQuestionBankOmrSettings(store(), bank);
  EXPECT_EQ(s.bank_id, bank);
  EXPECT_FALSE(s.omr_enabled);
  // A bank without a stored layout reads as the four-letter JSON text null, not as an empty
  // string.
  EXPECT_EQ(s.omr_layout_json, "null");
  UpdateQuestionBankOmrSettings(store(), bank, true, R"({"rows":3})");
  s = GetQuestionBankOmrSettings(store(), bank);
  EXPECT_TRUE(s.omr_enabled);
  EXPECT_EQ(s.omr_layout_json, R"({"rows": 3})");
  // Clears the layout and the flag in one call; a stored layout does not outlive an empty one.
  UpdateQuestionBankOmrSettings(store(), bank, false, "");
  EXPECT_EQ(GetQuestionBankOmrSettings(store(), bank).omr_layout_json, "null");
  SetStatus(bank, "enabled");
  EXPECT_THROW(UpdateQuestionBankOmrSettings(store(), bank, true, "{}"), QuestionBankNotEditable);
  // The update cannot tell a missing bank from an enabled one, whereas the read below reports it
  // as not found.
  EXPECT_THROW(UpdateQuestionBankOmrSettings(store(), bank + 100, true, "{}"),
               QuestionBankNotEditable);
  EXPECT_THROW(GetQuestionBankOmrSettings(store(), bank + 100), QuestionBankNotFound);
}

}  // namespace
}  // namespace orvella::repository
