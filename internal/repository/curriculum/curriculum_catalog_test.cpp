/*
 * Runs the curriculum store functions against a real database and checks the input normalizers
 * without one. The database tests build their rows from the top down, textbook, chapter, section,
 * then knowledge point, because each helper returns the ID that the next one takes as its parent.
 * They then read back through the public list, get and tree functions, so a write and its read are
 * checked together. The input rules at the end are tables of cases run through functions that edit
 * their argument in place or throw CatalogRefused.
 */
#include "internal/repository/curriculum/curriculum_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/curriculum/curriculum.h"
#include "internal/repository/curriculum/interdisciplinary.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class CurriculumCatalogStore : public testing::StoreSuite {
 protected:
  // Names the tables the fixture's tests write to, rows that refer to others before the rows they
  // refer to: links, knowledge points, sections, chapters, textbooks.
  CurriculumCatalogStore()
      : StoreSuite({"curriculum_kp_experiments", "curriculum_knowledge_points",
                    "curriculum_sections", "curriculum_units", "curriculum_textbooks",
                    "curriculum_edition_series", "experiments", "subjects"}) {}

  static int64_t Textbook(const std::string& code, const std::string& subject = "physics",
                          bool enabled = true) {
    return CreateCurriculumTextbook(
               store(),
               {.code = code, .subject_code = subject, .name = "书 " + code, .enabled = enabled})
        .id;
  }
  // Chapters left at the default sort order tie on it and on seq, so they list by ID, in the order
  // of creation.
  static int64_t Chapter(int64_t book, const std::string& code, int sort = 0, bool enabled = true) {
    return CreateCurriculumUnit(store(), {.textbook_id = book,
                                          .code = code,
                                          .title = "章 " + code,
                                          .sort_order = sort,
                                          .enabled = enabled})
        .id;
  }
  static int64_t Section(int64_t chapter, const std::string& code, int sort = 0) {
    return CreateCurriculumSection(
               store(), {.chapter_id = chapter, .code = code, .title = "节", .sort_order = sort})
        .id;
  }
  // A section of another chapter can be passed, since creation does not compare the two. Bindable
  // defaults to true here, the reverse of the input struct, because a non-empty link list is
  // refused otherwise.
  static int64_t Point(int64_t chapter, std::optional<int64_t> section, const std::string& code,
                       int sort = 0, bool bindable = true) {
    return CreateCurriculumKnowledgePoint(store(), {.chapter_id = chapter,
                                                    .section_id = section,
                                                    .code = code,
                                                    .title = "点 " + code,
                                                    .experiment_bindable = bindable,
                                                    .sort_order = sort})
        .id;
  }
  // Written with plain SQL, as the catalog only links to experiments and has no function that
  // creates one.
  static int64_t Experiment(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO experiments (name, subject) VALUES ($1, 'physics') RETURNING id",
                  name)[0]
        .as<int64_t>();
  }
  // Reads through the listing, which drops links whose experiment is gone, so the result can be
  // shorter than the point's experiment_count.
  static std::vector<int64_t> Linked(int64_t kp) {
    std::vector<int64_t> out;
    for (const auto& l : ListCurriculumKPExperiments(store(), kp)) out.push_back(l.experiment_id);
    return out;
  }
  // Flattens one level only. The type prefix lets a single comparison check the kind, the code and
  // the order of siblings; children need a call of their own.
  static std::vector<std::string> Codes(const std::vector<CurriculumCatalogNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.type + ":" + n.code);
    return out;
  }
};

TEST_F(CurriculumCatalogStore, TreePlacesKnowledgePointsUnderTheirOwnChaptersSections) {
  const int64_t book = Textbook("PHY-1");
  const int64_t a = Chapter(book, "A", 1);
  const int64_t b = Chapter(book, "B", 2, /*enabled=*/false);
  // Created before A1 but sorted after it, so a tree ordered by ID would fail the check below.
  const int64_t a2 = Section(a, "A2", 2);
  const int64_t a1 = Section(a, "A1", 1);
  const int64_t b1 = Section(b, "B1");
  Point(a, a2, "K-A2");
  Point(a, std::nullopt, "K-LOOSE", 1);
  Point(a, b1, "K-OTHER", 0);  // a section of another chapter: loose under its own chapter
  Point(a, a1, "K-A1");
  Point(b, b1, "K-B1");
  // A second book with a point of its own, which must not show up in the first book's tree.
  const int64_t other_book = Textbook("PHY-2");
  Point(Chapter(other_book, "X"), std::nullopt, "K-X");

  std::vector<CurriculumCatalogNode> tree = GetCurriculumTextbookTree(store(), book);
  ASSERT_EQ(Codes(tree), (std::vector<std::string>{"chapter:A", "chapter:B"}));
  EXPECT_FALSE(tree[1].enabled);
  // Sections come first, then the points without a section in this chapter. Among those, K-OTHER
  // (sort order 0) precedes K-LOOSE (1) although it was created later.
  EXPECT_EQ(Codes(tree[0].children),
            (std::vector<std::string>{"section:A1", "section:A2", "knowledge_point:K-OTHER",
                                      "knowledge_point:K-LOOSE"}));
  EXPECT_EQ(Codes(tree[0].children[0].children),
            (std::vector<std::string>{"knowledge_point:K-A1"}));
  EXPECT_EQ(Codes(tree[0].children[1].children),
            (std::vector<std::string>{"knowledge_point:K-A2"}));
  EXPECT_EQ(Codes(tree[1].children), (std::vector<std::string>{"section:B1"}));
  EXPECT_EQ(Codes(tree[1].children[0].children),
            (std::vector<std::string>{"knowledge_point:K-B1"}));
  EXPECT_TRUE(GetCurriculumTextbookTree(store(), Textbook("EMPTY")).empty());
}

TEST_F(CurriculumCatalogStore, LinkReplacementIsAllOrNothing) {
  const int64_t chapter = Chapter(Textbook("B"), "C");
  const int64_t kp = Point(chapter, std::nullopt, "K");
  const int64_t plain = Point(chapter, std::nullopt, "P", 0, /*bindable=*/false);
  const int64_t e1 = Experiment("一"), e2 = Experiment("二"), e3 = Experiment("三");
  // Given against the order of the IDs, so the checks below show that the list's order decides: e2
  // gets 10 and e1 gets 20.
  SetCurriculumKPExperiments(store(), kp, {e2, e1});
  auto links = ListCurriculumKPExperiments(store(), kp);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].experiment_id, e2);
  EXPECT_EQ(links[0].sort_order, 10);
  EXPECT_EQ(links[0].experiment_name, "二");
  EXPECT_EQ(links[1].sort_order, 20);

  // Each case must leave the links {e2, e1} as they are. In "five", two of the IDs belong to no
  // experiment, yet the count is what gets reported. "zero at 1" puts a valid ID before the bad
  // one, and "repeated" fails only in the database, on the second e3.
  const struct {
    const char* name;
    int64_t kp;
    std::vector<int64_t> ids;
    std::string refusal;  // empty: the database refuses
    bool rule;            // a rule of the links (CatalogRuleBroken), else a refused input
  } refused[] = {
      {"five",
       kp,
       {e1, e2, e3, e1 + 100, e1 + 200},
       "at most 4 experiments per knowledge point",
       true},
      {"not bindable", plain, {e1}, "this knowledge point is not experiment_bindable", true},
      {"zero at 1", kp, {e3, 0, e1}, "invalid experiment_id at 1", false},
      {"negative at 0", kp, {-4}, "invalid experiment_id at 0", false},
      {"repeated", kp, {e3, e3}, "", false},
  };
  for (const auto& tc : refused) {
    if (tc.refusal.empty()) {
      EXPECT_THROW(SetCurriculumKPExperiments(store(), tc.kp, tc.ids), pg::UniqueViolation)
          << tc.name;
    } else {
      // Which handler runs tells the two kinds of refusal apart, and tc.rule says which one is
      // expected. An exception of another type would escape and fail the test.
      try {
        SetCurriculumKPExperiments(store(), tc.kp, tc.ids);
        ADD_FAILURE() << tc.name << ": accepted";
      } catch (const CatalogRuleBroken& e) {
        EXPECT_TRUE(tc.rule) << tc.name;
        EXPECT_EQ(std::string(e.what()), tc.refusal) << tc.name;
      } catch (const CatalogRefused& e) {
        EXPECT_FALSE(tc.rule) << tc.name;
        EXPECT_EQ(std::string(e.what()), tc.refusal) << tc.name;
      }
    }
    // Looks at the outer kp, not tc.kp, so the links set at the start are checked after the "not
    // bindable" case as well.
    EXPECT_EQ(Linked(kp), (std::vector<int64_t>{e2, e1})) << tc.name;
  }
  // The empty list breaks no rule on the IDs, so only the missing knowledge point can cause the
  // throw.
  EXPECT_THROW(SetCurriculumKPExperiments(store(), kp + 1000, {}), NotFound);

  // A link to an experiment that is gone is not listed; an empty list clears every link.
  pool().Exec("DELETE FROM experiments WHERE id = $1", e2);
  EXPECT_EQ(Linked(kp), (std::vector<int64_t>{e1}));
  // The count is of link rows, and the link to the deleted e2 is still stored: 2 here against 1
  // listed.
  EXPECT_EQ(GetCurriculumKnowledgePoint(store(), kp).experiment_count, 2);
  // The replacement also removes the link that the listing hides, which is why the count falls to
  // 0 and not to 1.
  SetCurriculumKPExperiments(store(), kp, {});
  EXPECT_EQ(GetCurriculumKnowledgePoint(store(), kp).experiment_count, 0);
  // A point that is not bindable accepts an empty list; a throw here would fail the test.
  SetCurriculumKPExperiments(store(), plain, {});
}

TEST_F(CurriculumCatalogStore, CoverageCountsEnabledTextbooksAndTheirEnabledChapters) {
  // Chemistry's NULL stages must read as "compulsory". Art has the lowest sort order but is
  // disabled, so it must be absent and not come first.
  pool().Exec(
      "INSERT INTO subjects (code, name, sort_order, enabled, stages) VALUES"
      " ('physics', '物理', 2, TRUE, 'compulsory,senior'), ('chemistry', '化学', 1, TRUE, NULL),"
      " ('biology', '生物', 3, TRUE, 'senior'), ('art', '美术', 0, FALSE, '')");
  // Physics ends with 2 textbooks and 3 chapters: P1 gives three enabled chapters of its four, P2
  // counts without having any, and P3 is disabled, so its enabled chapter 9 does not count.
  const int64_t full = Textbook("P1");
  Chapter(full, "1");
  Chapter(full, "2");
  Chapter(full, "3");
  Chapter(full, "4", 0, /*enabled=*/false);
  Textbook("P2");
  Chapter(Textbook("P3", "physics", /*enabled=*/false), "9");
  Textbook("C1", "chemistry", /*enabled=*/false);
  Textbook("B1", "biology");

  std::vector<CurriculumCoverage> rows = ListCurriculumCoverage(store());
  // Has to stop the test on a mismatch, because the loop below indexes the three expected rows by
  // the position in rows.
  ASSERT_EQ(rows.size(), 3u);
  // In the subjects' sort order 1, 2, 3. Biology has curriculum through a textbook without
  // chapters; chemistry has none, as its only textbook is disabled.
  const struct {
    const char* code;
    const char* stages;
    int64_t textbooks, units;
    bool has;
  } want[] = {
      {"chemistry", "compulsory", 0, 0, false},
      {"physics", "compulsory,senior", 2, 3, true},
      {"biology", "senior", 1, 0, false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].subject_code, want[i].code);
    EXPECT_EQ(rows[i].stages, want[i].stages) << want[i].code;
    EXPECT_EQ(rows[i].textbook_count, want[i].textbooks) << want[i].code;
    EXPECT_EQ(rows[i].unit_count, want[i].units) << want[i].code;
    EXPECT_EQ(rows[i].has_curriculum, want[i].has) << want[i].code;
  }
}

TEST(CurriculumInputRules, SchoolSegmentsAndTextbookStages) {
  // The two functions trim, ignore case and map "middle" to "junior" alike. They differ on blank
  // input: one falls back to "junior", the other keeps it empty.
  const struct {
    const char* in;
    const char* segment;
    const char* filter;
  } segments[] = {
      {" Senior ", "senior", "senior"},
      {"PRIMARY", "primary", "primary"},
      {"junior", "junior", "junior"},
      {"middle", "junior", "junior"},
      {"", "junior", ""},
      {"  ", "junior", ""},
  };
  for (const auto& tc : segments) {
    EXPECT_EQ(NormalizeSchoolSegment(tc.in), tc.segment) << tc.in;
    EXPECT_EQ(NormalizeSchoolSegmentOrEmpty(tc.in), tc.filter) << tc.in;
  }
  // Unlike the segment, the stage is matched with its case, so "Senior" falls back to
  // "compulsory". A blank segment follows the resulting stage, "senior" giving "senior" and
  // "compulsory" giving "junior", while a given "primary" stands even beside "senior".
  const struct {
    const char* stage;
    const char* segment;
    const char* want_stage;
    const char* want_segment;
  } books[] = {
      {"senior", "", "senior", "senior"},         {"Senior", "", "compulsory", "junior"},
      {"senior", "primary", "senior", "primary"}, {"junior", "", "compulsory", "junior"},
      {"", "elsewhere", "compulsory", "junior"},
  };
  for (const auto& tc : books) {
    CurriculumTextbookInput in{.code = " B ", .subject_code = " PHYSICS ", .name = "n"};
    in.stage = tc.stage;
    in.school_segment = tc.segment;
    NormalizeTextbookInput(in, true);
    EXPECT_EQ(in.stage, tc.want_stage) << tc.stage << "/" << tc.segment;
    EXPECT_EQ(in.school_segment, tc.want_segment) << tc.stage << "/" << tc.segment;
    EXPECT_EQ(in.code, "B");
    EXPECT_EQ(in.subject_code, "physics");
  }
}

TEST(CurriculumInputRules, ActivityChecksInOrder) {
  // The first failing check decides the message. The stage and status cases also leave
  // subjects_json empty, which would be refused by itself, so their messages show that those
  // checks run earlier. Too few subjects gets the longer message, while a wrong shape, such as two
  // numbers or an object, gets the short one.
  const struct {
    const char* name;
    InterdisciplinaryActivityInput in;
    bool require_code;
    std::string refusal;
  } cases[] = {
      {"no code", {.code = " ", .title = "t"}, true, "code required"},
      {"code not needed on update", {.title = " "}, false, "title required"},
      {"stage case", {.code = "c", .title = "t", .stage = "Junior"}, true, "stage invalid"},
      {"status",
       {.code = "c", .title = "t", .review_status = "done"},
       true,
       "review_status invalid"},
      {"no subjects",
       {.code = "c", .title = "t"},
       true,
       "subjects_json invalid: 至少选择 2 个学科"},
      {"one subject",
       {.code = "c", .title = "t", .subjects_json = R"(["物理"])"},
       true,
       "subjects_json invalid: 至少选择 2 个学科"},
      {"numbers",
       {.code = "c", .title = "t", .subjects_json = "[1, 2]"},
       true,
       "subjects_json invalid"},
      {"object",
       {.code = "c", .title = "t", .subjects_json = R"({"a": 1})"},
       true,
       "subjects_json invalid"},
      {"broken",
       {.code = "c", .title = "t", .subjects_json = "[\"a\","},
       true,
       "subjects_json invalid"},
      {"steps object",
       {.code = "c", .title = "t", .subjects_json = R"(["a","b"])", .steps_json = "{}"},
       true,
       "steps_json invalid"},
      {"unit codes text",
       {.code = "c", .title = "t", .subjects_json = R"(["a","b"])", .unit_codes_json = "\"x\""},
       true,
       "unit_codes_json invalid"},
  };
  for (const auto& tc : cases) {
    // The normalizer edits its argument, and the table is const, so each case works on a copy.
    InterdisciplinaryActivityInput in = tc.in;
    try {
      NormalizeInterdisciplinaryInput(in, tc.require_code);
      ADD_FAILURE() << tc.name << ": accepted";
    } catch (const CatalogRefused& e) {
      EXPECT_EQ(std::string(e.what()), tc.refusal) << tc.name;
    }
  }
  // Values that are replaced and not refused: a duration of -5 becomes 45, a JSON null for the
  // steps becomes an empty array, and the fields left unset get the values checked below.
  InterdisciplinaryActivityInput ok{.code = " c ",
                                    .title = "t",
                                    .subjects_json = R"(["物理", "化学"])",
                                    .steps_json = "null",
                                    .duration_minutes = -5};
  NormalizeInterdisciplinaryInput(ok, true);
  EXPECT_EQ(ok.code, "c");
  EXPECT_EQ(ok.stage, "junior");
  EXPECT_EQ(ok.review_status, "published");
  EXPECT_EQ(ok.duration_minutes, 45);
  EXPECT_EQ(ok.steps_json, "[]");
  EXPECT_EQ(ok.equipment_json, "[]");
}

}  // namespace
}  // namespace orvella::repository
