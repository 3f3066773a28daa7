/*
 * Checks the two purge helpers without an object store: which prefixes PurgePrefixes picks, and at
 * which failure Purge gives up.
 */
#include "internal/features/ops/contentclear/handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::features::ops::contentclear {
namespace {

TEST(SiteClearPurge, WholeFoldersOrOnePerListedID) {
  const PurgeKinds all{
      .experiments = true, .question_banks = true, .question_pool = true, .lesson_plans = true};
  EXPECT_EQ(PurgePrefixes(all, false, {1}, {2}, {3}, {4}),
            (std::vector<std::string>{"experiments/", "question-banks/", "question-pool/",
                                      "lesson-plans/"}));
  // ID 0 is dropped, the lists of the kinds that are off are ignored, and lesson plans add
  // nothing, though on, because their list is empty.
  EXPECT_EQ(
      PurgePrefixes({.experiments = true, .lesson_plans = true}, true, {7, 0, 9}, {2}, {3}, {}),
      (std::vector<std::string>{"experiments/7/", "experiments/9/"}));
  EXPECT_TRUE(PurgePrefixes({}, false, {1}, {2}, {3}, {4}).empty());
}

TEST(SiteClearPurge, TwentyMessagesThenTheNoteAndNoMoreTries) {
  std::vector<std::string> prefixes;
  for (int i = 0; i < 25; ++i) prefixes.push_back("experiments/" + std::to_string(i) + "/");
  // The one prefix that succeeds goes first, so its 4 objects are counted before the failures
  // begin.
  prefixes.insert(prefixes.begin(), "question-pool/");
  int tried = 0;
  const PurgeOutcome out = Purge(prefixes, [&tried](const std::string& prefix) -> int64_t {
    ++tried;
    if (prefix == "question-pool/") return 4;
    throw std::runtime_error("connection refused");
  });
  EXPECT_EQ(out.removed, 4);
  ASSERT_EQ(out.errors.size(), 21u);
  EXPECT_EQ(out.errors[0], "videos/experiments/0/: connection refused");
  EXPECT_EQ(out.errors[19], "videos/experiments/19/: connection refused");
  EXPECT_EQ(out.errors[20], "…更多错误已省略");
  // One success and twenty failures; the last five of the 26 prefixes are not tried.
  EXPECT_EQ(tried, 21);
}

}  // namespace
}  // namespace orvella::features::ops::contentclear
