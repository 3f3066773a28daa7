/*
 * Checks the card list against a real table: order, clamping, cover fallback, null media and the
 * normal form of the category. Rows are inserted by plain SQL instead of through the repository's
 * writers, so a test can store values such as an empty category and choose updated_at itself. One
 * scenario serves all the checks, and the later page requests reuse its rows.
 */
#include "internal/repository/experiments/experiment_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ExperimentCatalogStore : public testing::StoreSuite {
 protected:
  ExperimentCatalogStore() : StoreSuite({"experiment_equipment", "experiments"}) {}

  // Inserts an enabled experiment and returns its id. Later calls get higher ids, which the tie
  // order in the test relies on.
  static int64_t Add(const std::string& name, const std::string& media,
                     const std::string& updated_at, const std::string& category = "demo") {
    return pool()
        .QueryRow(
            "INSERT INTO experiments (name, status, media_json, updated_at, video_category)"
            " VALUES ($1, 'enabled', $2::jsonb, $3::timestamptz, $4) RETURNING id",
            name, media, updated_at, category)[0]
        .as<int64_t>();
  }
};

TEST_F(ExperimentCatalogStore, RowsWithCoverVideoCountAndOrder) {
  // 08:00 at +08 is 00:00 UTC, the same instant as the other two rows, so the id alone decides the
  // order. The empty category is there to be read back as "demo".
  const int64_t a = Add("a", R"({"info_image":{"object_key":"experiments/1/info/x.png"}})",
                        "2025-03-01 08:00:00+08", "");
  const int64_t b = Add("b",
                        R"({"info_image":{"bucket":"other","object_key":"k"},)"
                        R"("demo_videos":[{"id":"1"},{"id":"2"}]})",
                        "2025-03-01 00:00:00+00", "group");
  const int64_t tie = Add("tie", R"({"info_image":{"object_key":""}})", "2025-03-01 00:00:00+00");
  // Null media must read as "{}" with no cover and no videos.
  pool().Exec("UPDATE experiments SET media_json = NULL WHERE id = $1", tie);
  // The draft must not be listed, which keeps the total at 3.
  pool().Exec("INSERT INTO experiments (name, status) VALUES ('draft', 'draft')");

  // Page 0 and size 0 are both out of range and become 1 and the default size.
  ExperimentCatalogPage p = ListEnabledExperimentsPaged(store(), 0, 0, {});
  EXPECT_EQ(p.total, 3);
  EXPECT_EQ(p.page, 1);
  EXPECT_EQ(p.page_size, kCatalogDefaultPageSize);
  ASSERT_EQ(p.items.size(), 3u);
  // updated_at descending, then id descending.
  EXPECT_EQ(p.items[0].id, tie);
  EXPECT_EQ(p.items[1].id, b);
  EXPECT_EQ(p.items[2].id, a);

  EXPECT_EQ(p.items[0].media_json, "{}");
  EXPECT_EQ(p.items[0].cover_object_key, "");
  EXPECT_EQ(p.items[0].demo_video_count, 0);
  EXPECT_EQ(p.items[1].cover_bucket, "other");
  EXPECT_EQ(p.items[1].cover_object_key, "k");
  EXPECT_EQ(p.items[1].demo_video_count, 2);
  EXPECT_EQ(p.items[1].video_category, "group");
  EXPECT_EQ(p.items[1].updated_at, "2025-03-01T00:00:00Z");
  // The document of this row names no bucket, so the default one is expected.
  EXPECT_EQ(p.items[2].cover_bucket, "videos");
  EXPECT_EQ(p.items[2].cover_object_key, "experiments/1/info/x.png");
  EXPECT_EQ(p.items[2].video_category, "demo");
  EXPECT_EQ(p.items[2].updated_at, "2025-03-01T00:00:00Z");

  // Page 2 of size 2 skips tie and b and leaves only a, while the total still counts all three.
  p = ListEnabledExperimentsPaged(store(), 2, 2, {});
  EXPECT_EQ(p.total, 3);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].id, a);
  EXPECT_EQ(ListEnabledExperimentsPaged(store(), 1, 51, {}).page_size, kCatalogMaxPageSize);
}

}  // namespace
}  // namespace orvella::repository
