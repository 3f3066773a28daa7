#include "pkg/objectkey/objectkey.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::objectkey {
namespace {

TEST(ObjectKeySafe, RefusesKeysThatCouldNameAnotherObject) {
  const struct {
    std::string key;
    bool safe;
  } cases[] = {
      {"lesson-plans/3/sections/a.mp4", true},
      {"a", true},
      {"a/b.c/d..e", true},  // dots inside a segment are plain characters
      {"", false},
      {"/lesson-plans/3/a.mp4", false},
      {"lesson-plans//3/a.mp4", false},
      {"lesson-plans/3/", false},
      {"lesson-plans/./a.mp4", false},
      {"lesson-plans/3/../4/a.mp4", false},
      {"..", false},
      {"lesson-plans/3/..", false},
      {"lesson-plans\\3\\a.mp4", false},
      {"lesson-plans/3/a\n.mp4", false},
      {"lesson-plans/3/a\t.mp4", false},
      {std::string("lesson-plans/3/a\0b", 18), false},
      {"lesson-plans/3/a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Safe(c.key), c.safe) << c.key;
}

TEST(ObjectKeyUnder, NeedsTheFolderAndSomethingSafeBelowIt) {
  const struct {
    const char* key;
    bool under;
  } cases[] = {
      {"lesson-plans/3/sections/u.mp4", true},
      {"lesson-plans/3/sections/", false},
      {"lesson-plans/3/sections", false},
      {"lesson-plans/3/sectionsx/u.mp4", false},
      {"lesson-plans/3/sections/../../4/u.mp4", false},
      {"lesson-plans/3/sections//u.mp4", false},
      {"other/lesson-plans/3/sections/u.mp4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Under(c.key, "lesson-plans/3/sections/"), c.under) << c.key;
  }
}

TEST(ObjectKeyExtension, KeepsOnlyPlainExtensions) {
  const struct {
    std::string name;
    const char* ext;
  } cases[] = {
      {"clip.final.MOV", ".MOV"}, {"clip.mp4", ".mp4"}, {"a.0123456789", ".0123456789"},
      {"video", "NONE"},          {"", "NONE"},         {"dir.old/video", "NONE"},
      {"dir.old\\video", "NONE"}, {"video.", "BAD"},    {"a.01234567890", "BAD"},
      {"a.m p4", "BAD"},          {"a.mp4\n", "BAD"},   {"a.html\xe2\x80\xae", "BAD"},
      {"a.mp-4", "BAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Extension(c.name, "NONE", "BAD"), c.ext) << c.name;
  }
  EXPECT_EQ(Extension("video", ".mp4"), ".mp4");
  EXPECT_EQ(Extension("video.", ".mp4"), ".mp4");
  EXPECT_EQ(Extension("video.webm", ".mp4"), ".webm");
}

}  // namespace
}  // namespace orvella::objectkey
