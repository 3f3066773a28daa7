/*
 * Exercises the prompt text, lenient reply parsing, window cutting, the fallback to rule slices
 * and the ranking of slices. Lambdas stand in for the model, and counting their calls shows how
 * many windows were sent.
 */
#include "internal/services/ai/teachbuddy/structure.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "internal/services/ai/teachbuddy/rank.h"
#include "pkg/text/text.h"

namespace orvella::teachbuddy {
namespace {

std::string Times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Builds a valid reply with n slices whose contents differ by number, so a test can set how many
// slices each window yields.
std::string Rows(int n) {
  std::string rows;
  for (int i = 0; i < n; ++i) {
    rows +=
        std::string(i ? "," : "") + R"({"title":"T","content":"C)" + std::to_string(i) + R"("})";
  }
  return R"({"slices":[)" + rows + "]}";
}

TEST(ModelStructuring, PromptAndReplies) {
  const std::string one = BuildStructurePrompt("正文内容", 1, 1);
  EXPECT_TRUE(one.starts_with("你是实验教学知识库加工助手。"));
  EXPECT_NE(
      one.find(
          R"(5. 只输出 JSON：{"slices":[{"title":"小节标题","content":"改写后的切片正文","location":"位置说明"}]})"
          "\n"),
      std::string::npos);
  EXPECT_EQ(one.find("7. "), std::string::npos);
  EXPECT_TRUE(one.ends_with("\n\n文档正文：\n正文内容"));
  EXPECT_NE(BuildStructurePrompt("x", 2, 3).find(
                "7. 这是长文档的第 2/3 段，只处理本段内容。\n\n文档正文：\nx"),
            std::string::npos);

  // Covers several leniencies at once: prose and a code fence around the object, "Items" in
  // another case, and "text" and "label" in place of "content" and "title".
  std::vector<SliceDraft> s = ParseStructureJSON(
      "好的：\n```json\n{\"Items\":[{\"text\":\" 酸能使石蕊变红 "
      "\",\"label\":\"原理\"}]}\n```\n以上。");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].location, "原理");
  EXPECT_EQ(s[0].content, "【原理】\n酸能使石蕊变红");
  EXPECT_EQ(s[0].code, "");
  // The first content already opens with its title and gets no bracketed copy; the second has no
  // title and takes the default location; the third has no content and is dropped.
  s = ParseStructureJSON(
      R"({"slices":[{"title":"步骤","content":"步骤一：加热"},{"content":"无标题"},{"title":"空"}]})");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].content, "步骤一：加热");
  EXPECT_EQ(s[1].location, "知识点");
  s = ParseStructureJSON(R"({"slices":[{"content":")" + Times("长", 1300) + R"("}]})");
  EXPECT_EQ(text::RuneCount(s[0].content), 1201u);
  EXPECT_THROW(ParseStructureJSON("不是 JSON"), std::runtime_error);
  EXPECT_THROW(ParseStructureJSON(R"({"slices":"x"})"), std::runtime_error);
}

TEST(ModelStructuring, WindowsAndTheFallback) {
  EXPECT_EQ(SplitWindows(Times("字", 7000), kWindowChars).size(), 1u);
  // Windows overlap by 200 characters and end after a line feed in their last third.
  const std::string long_text = Times("甲", 6000) + "\n" + Times("乙", 8000);
  const std::vector<std::string> w = SplitWindows(long_text, kWindowChars);
  // The text has 14001 characters. The first window ends after the line feed at 6001, the second
  // runs from 5801 to 12801 because that line feed is not in its last third, and the third runs
  // from 12601 to the end.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(text::RuneCount(w[0]), 6000u);
  EXPECT_TRUE(w[1].starts_with(Times("甲", 199)));

  int calls = 0;
  Structured r = Structure(5, long_text, [&](const std::string&) {
    ++calls;
    return Rows(20);
  });
  EXPECT_EQ(r.mode, "llm");
  // Three windows of 20 give 60 slices, cut to 48.
  ASSERT_EQ(r.slices.size(), 48u);
  EXPECT_EQ(r.slices.front().code, "D5-S01");
  EXPECT_EQ(r.slices.back().code, "D5-S48");
  EXPECT_EQ(calls, 3);
  calls = 0;
  r = Structure(5, long_text, [&](const std::string&) {
    ++calls;
    return Rows(24);
  });
  EXPECT_EQ(calls, 2);  // 48 gathered: the third window is never sent

  // Every window failing or empty: the rule slices.
  r = Structure(6, "## 目的\n观察",
                [](const std::string&) -> std::string { throw std::runtime_error("model down"); });
  EXPECT_EQ(r.mode, "rule");
  ASSERT_EQ(r.slices.size(), 1u);
  EXPECT_EQ(r.slices[0].content, "【目的】\n观察");
  // A reply that parses but holds a title without content counts as nothing gathered.
  EXPECT_EQ(
      Structure(6, "x", [](const std::string&) { return R"({"slices":[{"title":"t"}]})"; }).mode,
      "rule");
  EXPECT_EQ(Structure(6, "x", nullptr).mode, "rule");
  EXPECT_TRUE(Structure(6, "  ", nullptr).slices.empty());
}

TEST(SliceRanking, OverlapAndOrder) {
  auto slice = [](int64_t id, std::string content) {
    return ScoredSlice{.id = id, .content = std::move(content)};
  };
  EXPECT_TRUE(RankSlices("  ", {slice(1, "a")}, 4).empty());
  // Three pieces match after lower-casing; the whole question does not, because its capital letter
  // differs.
  EXPECT_EQ(RankSlices("Acid", {slice(1, "acid base")}, 4)[0].score, 3);
  // One character is one piece: 1 for the match plus 5 for the whole question.
  EXPECT_EQ(RankSlices("酸", {slice(1, "强酸")}, 4)[0].score, 6);
  EXPECT_EQ(CharGrams("aaa"), (std::vector<std::string>{"aa", "aa"}));
  // Scores 3, 1, 3 and 5 come out as D, C, A, B.
  const std::vector<ScoredSlice> tie = RankSlices(
      "abcd", {slice(1, "ab bc cd"), slice(2, "ab"), slice(3, "bc ab cd"), slice(4, "abcd")}, 4);
  std::vector<int64_t> ids;
  for (const auto& s : tie) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 3, 1, 2}));
  // Nothing in common: the first slices as given.
  const std::vector<ScoredSlice> none = RankSlices(
      "zz", {slice(1, "a"), slice(2, "b"), slice(3, "c"), slice(4, "d"), slice(5, "e")}, 4);
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[3].id, 4);
}

}  // namespace
}  // namespace orvella::teachbuddy
