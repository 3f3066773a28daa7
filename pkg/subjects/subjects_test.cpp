/*
 * Checks the subject, runtime mode and room type normalisers against tables of inputs and expected
 * results. The loops use EXPECT, so a mismatch does not stop the cases after it. The inputs crowd
 * around the edges of the exact lookup: Unicode blanks, mixed case, inner blanks, near misses and
 * blank text. The tests keep no state between them and can run in any order.
 */
#include "pkg/subjects/subjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/text/text.h"

namespace orvella::subjects {
namespace {

// One input and the exact text expected for it, shared by the tests of NormalizeCode,
// NormalizeRuntimeMode and NormalizeRoomType.
struct Case {
  std::string in;
  std::string want;
};

// The second row is wrapped in an ideographic and a no-break space, which an ASCII trim would
// leave in place. Close names can lead to different codes: 信息技术 gives information_tech, but 信息科技
// gives it. Blanks inside a text make it miss its entry, so "政治 / 道法" comes back unchanged
// although 政治/道法 is known.
TEST(NormalizeCode, MapsCodesNamesAndAliases) {
  const std::vector<Case> cases = {
      {" Math\t", "math"},
      {"\u3000数学\u00a0", "math"},
      {"生物学", "biology"},
      {"体育与健康", "pe"},
      {"政治/道法", "politics"},
      {"政治", "politics"},
      {"思政", "ideology"},
      {"思想政治", "ideology"},
      {"信息技术", "information_tech"},
      {"信息科技", "it"},
      {"理化", "physchem"},
      {"综实", "comprehensive_practice"},
      // Not in the table: trimmed and lower-cased, never refused.
      {"  Astronomy ", "astronomy"},
      {"政治 / 道法", "政治 / 道法"},
      {" 体育 与健康 ", "体育 与健康"},
      {"Ma th", "ma th"},
      {"数", "数"},
      {"ÉTUDE", "étude"},
      {"", ""},
      {" \u3000 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeCode(c.in), c.want) << "input: " << c.in;
}

// Codes must be fixed points of the mapping, so that normalising a stored code again changes
// nothing.
TEST(NormalizeCode, EveryCanonicalCodeMapsToItselfInAnyCase) {
  const std::vector<std::string> codes = {"chinese",   "math",         "english",
                                          "russian",   "japanese",     "physics",
                                          "chemistry", "biology",      "physchem",
                                          "science",   "politics",     "ideology",
                                          "history",   "geography",    "information_tech",
                                          "it",        "general_tech", "pe",
                                          "arts",      "labor",        "comprehensive_practice"};
  for (const std::string& code : codes) {
    EXPECT_EQ(NormalizeCode(code), code);
    // Case and trimming are tested together: for pe the input is " PE ".
    EXPECT_EQ(NormalizeCode(" " + text::ToUpper(code) + " "), code);
  }
}

// Unlike NormalizeCode, the filter leaves an unknown subject in its own case and language: " Math
// " gives Math, not math, and 数学 stays as it is.
TEST(NormalizeSubjectFilter, AllIsNoFilterAndTheFourSciencesAreCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"  ", ""},
                                                                  {"ALL", ""},
                                                                  {" 全部 ", ""},
                                                                  {"Physics", "physics"},
                                                                  {"物理", "physics"},
                                                                  {" 化学", "chemistry"},
                                                                  {"BIOLOGY", "biology"},
                                                                  {"科学", "science"},
                                                                  {" Math ", "Math"},
                                                                  {"数学", "数学"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeSubjectFilter(in), want) << in;
}

TEST(AllowedPaperSubjects, ExpandsOnlyTheCombinedSubject) {
  using List = std::vector<std::string>;
  // The parentheses around the list keep the comma in its braces from splitting the macro's
  // arguments.
  EXPECT_EQ(AllowedPaperSubjects("理化"), (List{"physics", "chemistry"}));
  EXPECT_EQ(AllowedPaperSubjects(" PhysChem "), (List{"physics", "chemistry"}));
  EXPECT_EQ(AllowedPaperSubjects("物理"), (List{"physics"}));
  EXPECT_EQ(AllowedPaperSubjects("Astronomy"), (List{"astronomy"}));
  // A blank subject gives an empty list, not a list holding one empty code.
  EXPECT_EQ(AllowedPaperSubjects(""), List{});
  EXPECT_EQ(AllowedPaperSubjects("  "), List{});
}

// The combined physchem expands to its two parts and is not in its own list, so a physchem paper
// does not fit a physchem exam. Two blank subjects do not match either, because a blank exam
// allows no paper at all.
TEST(PaperSubjectAllowed, ComparesNormalisedCodes) {
  struct Pair {
    std::string exam, paper;
    bool want;
  };
  const std::vector<Pair> cases = {
      {"物化", "物理", true},
      {"物化", "Chemistry", true},
      {"physchem", "physchem", false},
      {"physchem", "biology", false},
      {"数学", " MATH ", true},
      {"astronomy", "Astronomy", true},
      {"physics", "chemistry", false},
      {"math", "", false},
      {"", "", false},
      {" ", "math", false},
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(PaperSubjectAllowed(c.exam, c.paper), c.want) << c.exam << " / " << c.paper;
  }
}

// The near misses matter here: computers and "video only" are not prefix or fuzzy matches. 机房 is
// known as a room type but not as a runtime mode.
TEST(NormalizeRuntimeMode, FallsBackToExperimental) {
  const std::vector<Case> cases = {
      {" Computer ", "computer"},
      {"PRACTICAL_Video", "practical"},
      {"video_only", "practical"},
      {"Practical", "practical"},
      {"实操", "practical"},
      {" 纯实操 ", "practical"},
      {"experimental", "experimental"},
      {"", "experimental"},
      {"computers", "experimental"},
      {"video only", "experimental"},
      {"机房", "experimental"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeRuntimeMode(c.in), c.want) << "input: " << c.in;
}

// 计算机房 ends in 机房 and still gives lab, which pins down that the lookup compares whole texts.
TEST(NormalizeRoomType, FallsBackToLab) {
  const std::vector<Case> cases = {
      {" Computer_Room ", "computer_room"},
      {"COMPUTER", "computer_room"},
      {"机房", "computer_room"},
      {"\u3000机房", "computer_room"},
      {"实验室", "lab"},
      {"计算机房", "lab"},
      {"computer room", "lab"},
      {"", "lab"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeRoomType(c.in), c.want) << "input: " << c.in;
}

}  // namespace
}  // namespace orvella::subjects
