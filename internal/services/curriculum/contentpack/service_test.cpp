/*
 * Checks the parts of the content pack that need neither a store nor a running job: pruning of the
 * job table, the key order of a job's JSON, and the parsing of dates and file extensions. The jobs
 * are built by hand with chosen times, so no test has to wait for one to age.
 */
#include "internal/services/curriculum/contentpack/service.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "internal/repository/roster/semesters.h"
#include "internal/services/curriculum/contentpack/pack_files.h"

namespace orvella::contentpack {
namespace {

Job Made(const std::string& id, const std::string& status, Clock::time_point at) {
  Job j;
  j.id = id;
  j.status = status;
  j.created_at = j.updated_at = at;
  return j;
}

TEST(ContentPackJobs, PruningRemovesOnlyOldFinishedJobsOfAFullTable) {
  const auto now = Clock::now();
  // One hour past kJobMaxAge, so these jobs are old enough to go.
  const auto old = now - std::chrono::hours(25);
  struct Case {
    const char* name;
    int young, old_finished, old_running;
    size_t left;
  };
  // The first two cases sit on either side of kPruneAbove: 36 + 5 = 41 jobs are pruned to 36,
  // while 35 + 5 = 40 are left alone.
  const Case cases[] = {
      {"41 jobs, 5 old ones go", 36, 5, 0, 36},
      {"40 jobs stay, however old", 35, 5, 0, 40},
      {"45 young jobs stay", 45, 0, 0, 45},
      {"an old running job stays", 36, 4, 1, 37},
  };
  for (const Case& c : cases) {
    std::map<std::string, Job> jobs;
    int n = 0;
    for (int i = 0; i < c.young; ++i) jobs["y" + std::to_string(n++)] = Made("y", "succeeded", now);
    for (int i = 0; i < c.old_finished; ++i) {
      // Alternates the two finished states, so both are shown to be removable.
      jobs["o" + std::to_string(n++)] = Made("o", i % 2 ? "failed" : "succeeded", old);
    }
    for (int i = 0; i < c.old_running; ++i)
      jobs["r" + std::to_string(n++)] = Made("r", "running", old);
    PruneJobs(jobs, now);
    EXPECT_EQ(jobs.size(), c.left) << c.name;
  }
}

TEST(ContentPackJobs, JobJSONKeysInOrder) {
  Job j = Made("export-1", "succeeded", Clock::time_point{});
  j.kind = "export";
  ojson out = ToJSON(j);
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  // The ordered JSON type keeps insertion order. "error" and "result" are missing here because
  // neither is set yet.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "status", "message", "done", "total",
                                            "created_at", "updated_at"}));
  j.error = "x";
  j.result = ojson::object();
  out = ToJSON(j);
  EXPECT_EQ(out["error"], "x");
  EXPECT_TRUE(out.contains("result"));
}

TEST(ContentPackCatalogues, DatesAndMediaExtensions) {
  const auto day = *repository::ParseCalendarDay("2024-09-01");
  EXPECT_EQ(ParseCatalogDate(" 2024-09-01 "), day);
  EXPECT_EQ(ParseCatalogDate("2024/09/01"), day);
  EXPECT_EQ(ParseCatalogDate("2024-09-01T08:00:00+08:00"), day);
  // The inner try checks the message and rethrows, so that the outer macro can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          ParseCatalogDate("01.09.2024");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "无法解析日期 \"01.09.2024\"");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(ParseCatalogDate("  "), std::runtime_error);

  EXPECT_EQ(GuessMediaExt("image/jpeg", "question-pool/3/abc"), ".jpg");
  EXPECT_EQ(GuessMediaExt("text/plain", "question-pool/3/abc"), ".bin");
  // An extension in the path wins over the content type.
  EXPECT_EQ(GuessMediaExt("image/png", "a.b/c.webp"), ".webp");
  EXPECT_EQ(GuessMediaExt("VIDEO/MP4", "a.b/c"), ".mp4")
      << "a dot before the last slash is no extension";
}

}  // namespace
}  // namespace orvella::contentpack
