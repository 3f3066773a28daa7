/*
 * Checks key building, the folder check and the move between tasks, with task numbers that share
 * leading digits, to show that the slash after the number is part of the match.
 */
#include "pkg/examcandidatemedia/keys.h"

#include <gtest/gtest.h>

namespace orvella::examcandidatemedia {
namespace {

TEST(CandidatePhotoKeys, Build) {
  const struct {
    std::string ext, want;
  } cases[] = {{".jpg", "exam-candidates/7/u.jpg"},
               {"PNG", "exam-candidates/7/u.PNG"},
               {"", "exam-candidates/7/u.bin"},
               {".", "exam-candidates/7/u.bin"},
               {"..x", "exam-candidates/7/u..x"}};
  for (const auto& c : cases) EXPECT_EQ(BuildObjectKey(7, "u", c.ext), c.want) << c.ext;
}

TEST(CandidatePhotoKeys, ValidateTheTaskFolder) {
  EXPECT_NO_THROW(ValidateObjectKey(7, "exam-candidates/7/a.jpg"));
  // "exam-candidates/7" names the right task but lacks the closing slash, so it is refused just
  // like 70, whose text also starts with "exam-candidates/7".
  for (const char* key : {"exam-candidates/70/a.jpg", "exam-candidates/8/a.jpg",
                          "exam-candidates/7", "question-banks/7/a.jpg", ""}) {
    EXPECT_THROW(ValidateObjectKey(7, key), InvalidObjectKey) << key;
  }
}

TEST(CandidatePhotoKeys, RewriteBetweenTasks) {
  RewrittenKey moved = RewriteObjectKey("exam-candidates/3/abc.png", 3, 9);
  EXPECT_EQ(moved.key, "exam-candidates/9/abc.png");
  EXPECT_FALSE(moved.already_local);

  RewrittenKey local = RewriteObjectKey("exam-candidates/9/abc.png", 3, 9);
  EXPECT_EQ(local.key, "exam-candidates/9/abc.png");
  EXPECT_TRUE(local.already_local);

  EXPECT_THROW(RewriteObjectKey("exam-candidates/4/abc.png", 3, 9), ObjectKeyMismatch);
  // Task 30 starts with the source's digit 3, yet "exam-candidates/30/" does not begin with
  // "exam-candidates/3/".
  EXPECT_THROW(RewriteObjectKey("exam-candidates/30/abc.png", 3, 9), ObjectKeyMismatch);
}

}  // namespace
}  // namespace orvella::examcandidatemedia
