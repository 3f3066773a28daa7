/*
 * Runs the pool's create, update, delete and list functions against real tables, with tags made
 * through the tag store so that links have rows to point to. One test follows a single item
 * through its whole life, and the other builds five items whose titles, grades and textbook differ
 * by index, so each filter has a known count. Direct SQL is used only where the public functions
 * give no way to set up or check a state.
 */
#include "internal/repository/questionbanks/question_pool.h"

#include <gtest/gtest.h>

#include "internal/repository/questionbanks/question_tags.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class QuestionPoolStore : public testing::StoreSuite {
 protected:
  QuestionPoolStore()
      : StoreSuite({"question_pool_tag_links", "question_pool_items", "question_tags"}) {}

  static int64_t Tag(const std::string& name) {
    return CreateQuestionTag(store(), name, "physics", "", 0).id;
  }
  // Leaves every optional value unset, so a test states just the ones it relies on.
  static QuestionPoolItemInput Input(const std::string& title) {
    QuestionPoolItemInput in;
    in.subject = "physics";
    in.question_type = "single_choice";
    in.title = title;
    return in;
  }
};

TEST_F(QuestionPoolStore, CreateKeepsTheDefaultStatusAndUpdateReplacesEverything) {
  const int64_t t3 = Tag("t3");
  const int64_t t5 = Tag("t5");
  QuestionPoolItemInput in = Input("摩擦力");
  in.status = "enabled";
  // Of these six values two links remain: the repeated t3 is linked once, 0 and -1 are not valid
  // IDs, and 987654 names no tag. They read back ascending, hence t3 before t5.
  in.tag_ids = std::vector<int64_t>{t5, t3, t3, 0, -1, 987654};
  in.difficulty_preset = 0.4;
  in.textbook_id = 12;
  in.grade_level = "初中";
  const QuestionPoolItem created = CreateQuestionPoolItem(store(), 0, in);
  EXPECT_EQ(created.status, "draft");  // the column default, whatever the request said
  EXPECT_EQ(created.body_json, "{}");
  EXPECT_EQ(created.tag_ids, (std::vector<int64_t>{t3, t5}));
  EXPECT_EQ(created.difficulty_preset, 0.4);
  EXPECT_EQ(created.textbook_id, 12);
  EXPECT_FALSE(created.created_by.has_value());
  EXPECT_FALSE(created.difficulty_auto.has_value());

  // An update without tags keeps them; without status it is a draft again; absent optional
  // values are cleared; a missing body is stored as null and reads back empty.
  pool().Exec("UPDATE question_pool_items SET status = 'enabled' WHERE id = $1", created.id);
  QuestionPoolItemInput up = Input("摩擦力 2");
  QuestionPoolItem u = UpdateQuestionPoolItem(store(), created.id, up);
  EXPECT_EQ(u.status, "draft");
  EXPECT_EQ(u.tag_ids, (std::vector<int64_t>{t3, t5}));
  EXPECT_FALSE(u.difficulty_preset.has_value());
  EXPECT_FALSE(u.textbook_id.has_value());
  EXPECT_EQ(u.body_json, "");
  EXPECT_GE(u.updated_at, created.updated_at);

  up.status = "enabled";
  up.body_json = R"({"card_questions":[{"id":"q1"}]})";
  // A list is present but holds no usable ID, so the old links are deleted and none are added;
  // this differs from the absent list above, which keeps them.
  up.tag_ids = std::vector<int64_t>{0, -1};
  u = UpdateQuestionPoolItem(store(), created.id, up);
  EXPECT_EQ(u.status, "enabled");
  EXPECT_TRUE(u.tag_ids.empty());
  // The space after each colon comes from jsonb's own text form, so the stored body equals the
  // input in content but not in characters.
  EXPECT_EQ(u.body_json, R"({"card_questions": [{"id": "q1"}]})");

  EXPECT_THROW(UpdateQuestionPoolItem(store(), 0, up), NotFound);
  DeleteQuestionPoolItem(store(), created.id);
  EXPECT_THROW(DeleteQuestionPoolItem(store(), created.id), NotFound);
  EXPECT_THROW(GetQuestionPoolItem(store(), created.id), NotFound);
  EXPECT_EQ(Count("question_pool_tag_links"), 0);
}

TEST_F(QuestionPoolStore, ListFiltersAndPages) {
  const int64_t tag = Tag("t");
  std::vector<int64_t> ids;
  // Indexes 0, 2 and 4 get the lens title, 0 to 2 the eighth grade, 4 the textbook and 1 the tag.
  for (int i = 0; i < 5; ++i) {
    QuestionPoolItemInput in = Input(i % 2 == 0 ? "Lens 透镜" : "电路");
    in.grade = i < 3 ? "八年级" : "九年级";
    in.textbook_id = i == 4 ? std::optional<int64_t>(7) : std::nullopt;
    if (i == 1) in.tag_ids = std::vector<int64_t>{tag};
    ids.push_back(CreateQuestionPoolItem(store(), 0, in).id);
  }
  QuestionPoolFilter all;
  QuestionPoolItemListPage p = ListQuestionPoolItemsPaged(store(), 0, 0, all);
  EXPECT_EQ(p.total, 5);
  EXPECT_EQ(p.page, 1);
  EXPECT_EQ(p.page_size, 5);
  ASSERT_EQ(p.items.size(), 5u);
  EXPECT_EQ(p.items[0].id, ids[4]);  // newest first
  // Newest first puts the items in the order 4, 3, 2, 1, 0, so the tagged item 1 stands at
  // position 3.
  EXPECT_EQ(p.items[3].tag_ids, std::vector<int64_t>{tag});

  p = ListQuestionPoolItemsPaged(store(), 0, 2, all);
  EXPECT_EQ(p.page, 1);
  EXPECT_EQ(p.page_size, 2);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[1].id, ids[3]);
  // Two pages of two leave one row for page 3, while total still counts all five.
  p = ListQuestionPoolItemsPaged(store(), 3, 2, all);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.total, 5);
  EXPECT_EQ(ListQuestionPoolItemsPaged(store(), 1, 500, all).page_size, 200);

  QuestionPoolFilter f;
  f.keyword = "lens";
  EXPECT_EQ(ListQuestionPoolItemsPaged(store(), 0, 0, f).total, 3);
  // Filters combine with AND: of the lens items 0, 2 and 4, only 0 and 2 are in this grade.
  f.grade = "八年级";
  EXPECT_EQ(ListQuestionPoolItemsPaged(store(), 0, 0, f).total, 2);
  QuestionPoolFilter tb;
  tb.textbook_id = 7;
  EXPECT_EQ(ListQuestionPoolItemsPaged(store(), 0, 0, tb).total, 1);
  QuestionPoolFilter none;
  none.subject = "物理";  // compared as given
  p = ListQuestionPoolItemsPaged(store(), 0, 0, none);
  EXPECT_EQ(p.total, 0);
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.page_size, 20);
  EXPECT_EQ(ListQuestionPoolItems(store(), "physics", "draft", "电").size(), 2u);
}

}  // namespace
}  // namespace orvella::repository
