/*
 * Checks creating, reading, listing, updating and deleting review templates through the store,
 * with real rows in the users and experiments tables behind them. The fixture's helpers insert a
 * user or an experiment with plain SQL and hand back the new ID, which Make then puts into a
 * template. The tests compare what the store returns, including the names it reads from the other
 * two tables. The listing totals count whole tables, so they hold only when a test starts with no
 * templates left from another.
 */
#include "internal/repository/curriculum/review_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ReviewTemplateStore : public testing::StoreSuite {
 protected:
  ReviewTemplateStore() : StoreSuite({"review_templates", "experiments", "users"}) {}

  // The display name may be empty, which the creator name test relies on. The password hash is a
  // mere filler, so these users serve only as owners of templates.
  static int64_t User(const std::string& name, const std::string& display) {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, display_name, password_hash, role)"
            " VALUES ($1, $2, 'x', 'teacher') RETURNING id",
            name, display)[0]
        .as<int64_t>();
  }
  static int64_t Experiment(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO experiments (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Returns the template as the store gave it back, not the local t, so callers see the generated
  // ID and the names read with it. Title and body are fixed because no test here looks at them.
  static ReviewTemplate Make(const std::string& name, const std::string& category,
                             std::optional<int64_t> experiment, int sort = 0,
                             std::optional<int64_t> by = std::nullopt) {
    ReviewTemplate t;
    t.name = name;
    t.category = category;
    t.title = "T";
    t.body = "B";
    t.experiment_id = experiment;
    t.sort_order = sort;
    t.created_by = by;
    return CreateReviewTemplate(store(), t);
  }
  // Keeps the order of the page, so one comparison checks both which templates were found and how
  // they are sorted.
  static std::vector<std::string> Names(const ReviewTemplateListPage& p) {
    std::vector<std::string> out;
    for (const auto& t : p.items) out.push_back(t.name);
    return out;
  }
};

TEST_F(ReviewTemplateStore, ReadsNamesOfExperimentAndCreator) {
  const int64_t e = Experiment("电路");
  const ReviewTemplate t = Make("a", "submission", e, 3, User("u1", "王老师"));
  EXPECT_EQ(t.experiment_name, "电路");
  EXPECT_EQ(t.creator_name, "王老师");
  EXPECT_EQ(t.sort_order, 3);
  // A creator without a display name gives no name, whatever the user name.
  EXPECT_EQ(Make("b", "broadcast", std::nullopt, 0, User("u2", "")).creator_name, "");
  // Only two templates were made, so an ID 1000 higher belongs to no row.
  EXPECT_THROW(GetReviewTemplate(store(), t.id + 1000), NotFound);
}

// The expected order is by sort_order and then newest first: the three templates at 1 come as
// of7-late, of8, of7, and general at 2 comes last although it was made first.
TEST_F(ReviewTemplateStore, ListsGeneralTemplatesWithEveryExperiment) {
  const int64_t e7 = Experiment("7");
  const int64_t e8 = Experiment("8");
  Make("general", "submission", std::nullopt, 2);
  Make("of7", "broadcast", e7, 1);
  Make("of8", "submission", e8, 1);
  Make("of7-late", "submission", e7, 1);  // same position: newer first

  // An experiment filter also lets through templates without an experiment. An empty PageReq
  // returns all matches as page 1 with the total as page size, or 20 when nothing matches. Page 2
  // at size 3 holds the fourth of four rows; size 0 on page 2 counts as 20, so that page is empty
  // while the total stays 4.
  const struct {
    const char* what;
    std::string category;
    std::optional<int64_t> experiment;
    PageReq page;
    std::vector<std::string> names;
    int64_t total;
    int page_no;
    int page_size;
  } cases[] = {
      {"all", "", std::nullopt, {}, {"of7-late", "of8", "of7", "general"}, 4, 1, 4},
      {"experiment 7", "", e7, {}, {"of7-late", "of7", "general"}, 3, 1, 3},
      {"submissions", "submission", std::nullopt, {}, {"of7-late", "of8", "general"}, 3, 1, 3},
      {"both", "submission", e7, {}, {"of7-late", "general"}, 2, 1, 2},
      {"unknown category", "Submission", std::nullopt, {}, {}, 0, 1, 20},
      {"page 2 of 3", "", std::nullopt, {2, 3}, {"general"}, 4, 2, 3},
      {"size 0, page 2", "", std::nullopt, {2, 0}, {}, 4, 2, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReviewTemplateListPage p =
        ListReviewTemplatesPaged(store(), c.category, c.experiment, c.page);
    EXPECT_EQ(Names(p), c.names);
    EXPECT_EQ(p.total, c.total);
    EXPECT_EQ(p.page, c.page_no);
    EXPECT_EQ(p.page_size, c.page_size);
  }
}

TEST_F(ReviewTemplateStore, UpdateAndDeleteAreForTheCreatorOrAnAdministrator) {
  const int64_t owner = User("owner", "主人");
  const int64_t other = User("other", "");
  const int64_t e = Experiment("e");
  // The administrator and the other teacher carry the same user ID, so the admin flag alone makes
  // the difference between them.
  const struct {
    const char* who;
    std::optional<CreatorCheck> editor;
    bool allowed;
  } cases[] = {
      {"no check", std::nullopt, true},
      {"creator", CreatorCheck{.user_id = owner}, true},
      {"administrator", CreatorCheck{.user_id = other, .admin = true}, true},
      {"another teacher", CreatorCheck{.user_id = other}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // A new template for each case, because the allowed cases delete theirs.
    const ReviewTemplate t = Make("n", "submission", e, 0, owner);
    ReviewTemplate next = t;
    next.name = "m";
    next.experiment_id.reset();
    next.created_by = other;  // never written
    if (c.allowed) {
      const ReviewTemplate u = UpdateReviewTemplate(store(), t.id, next, c.editor);
      EXPECT_EQ(u.name, "m");
      EXPECT_FALSE(u.experiment_id);  // general now
      EXPECT_EQ(u.created_by, owner);
      EXPECT_EQ(u.creator_name, "主人");
      DeleteReviewTemplate(store(), t.id, c.editor);
      EXPECT_THROW(GetReviewTemplate(store(), t.id), NotFound);
    } else {
      EXPECT_THROW(UpdateReviewTemplate(store(), t.id, next, c.editor), PermissionDenied);
      EXPECT_THROW(DeleteReviewTemplate(store(), t.id, c.editor), PermissionDenied);
      // The name is still "n", so the refused update wrote nothing and the refused delete left the
      // row in place.
      EXPECT_EQ(GetReviewTemplate(store(), t.id).name, "n");
    }
  }
  // Without an editor no ownership is checked, so a missing row shows up as NotFound.
  ReviewTemplate none;
  none.name = "x";
  EXPECT_THROW(UpdateReviewTemplate(store(), 999999, none), NotFound);
  EXPECT_THROW(DeleteReviewTemplate(store(), 999999), NotFound);
}

}  // namespace
}  // namespace orvella::repository
