#include "internal/services/ai/teachbuddy/chunk.h"

#include <gtest/gtest.h>

#include "pkg/text/text.h"

namespace orvella::teachbuddy {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RuleSlicing, HeadingsBlocksAndTitles) {
  EXPECT_TRUE(Chunk(1, " \n\t ").empty());

  std::vector<SliceDraft> s = Chunk(7, "## 实验目的：\n观察现象\n记录数据");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, "D7-S01");
  EXPECT_EQ(s[0].location, "实验目的");
  EXPECT_EQ(s[0].content, "【实验目的】\n观察现象\n记录数据");

  s = Chunk(3,
            "开篇说明\r\n# 原理\n酸碱中和\n问：什么是酸？\n答：能电离出氢离子的化合物。\n"
            "# 不是标题\n\n继续原理\nQ: x\nq: y\n\n**问题：** z\n");
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].location, "正文");
  EXPECT_EQ(s[0].content, "开篇说明");
  EXPECT_EQ(s[1].content, "【原理】\n酸碱中和");
  EXPECT_EQ(s[2].location, "问答·第1段");
  // A heading inside an open block is text of the block.
  EXPECT_EQ(s[2].content, "【问答】\n问：什么是酸？\n答：能电离出氢离子的化合物。\n# 不是标题");
  // After the block the title from before it goes on.
  EXPECT_EQ(s[3].content, "【原理】\n继续原理");
  EXPECT_EQ(s[3].location, "原理·第2段");
  EXPECT_EQ(s[4].content, "【问答】\n问：x\nq: y");
  EXPECT_EQ(s[5].content, "【问答】\n问：** z");
  EXPECT_EQ(s[5].code, "D3-S06");

  // An answer line without a block is body text.
  EXPECT_EQ(Chunk(1, "答：单独的答")[0].content, "答：单独的答");
}

TEST(RuleSlicing, HeadingDetection) {
  struct Case {
    std::string line;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"**注意事项**", "注意事项"},
      {"**" + Repeat("长", 37) + "**", std::nullopt},
      {"**注意。事项**", std::nullopt},
      {"1. 仪器", "1. 仪器"},
      {"1. " + Repeat("长", 22), std::nullopt},
      {"一、实验目的", "一、实验目的"},
      {"第三章 化学反应", "第三章 化学反应"},
      {"第一节：", "第一节"},
      {"### ***", "正文"},
      {"#没有空格", std::nullopt},
      {"普通的一句话", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectHeading(c.line), c.want) << c.line;
  EXPECT_EQ(CleanTitle("# " + Repeat("题", 45)), Repeat("题", 40) + "…");
  EXPECT_EQ(CleanTitle("标题 ："), "标题 ");
  EXPECT_EQ(CleanTitle("a：:"), "a：");
  EXPECT_EQ(CleanTitle("a:："), "a");
}

TEST(RuleSlicing, LongSectionsAreClosedAndSplit) {
  // Short lines under one heading close at 360 characters.
  std::string steps = "## 实验步骤\n";
  for (int i = 0; i < 30; ++i) steps += Repeat("步", 19) + "\n";
  const std::vector<SliceDraft> s = Chunk(9, steps);
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0].location, "实验步骤·第1段");
  EXPECT_EQ(s[1].location, "实验步骤·第2段");

  // 1,000 characters without breaks: 420, 420 and 160.
  const std::vector<std::string> parts = SplitBySize(Repeat("字", 1000), 420);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(text::RuneCount(parts[0]), 420u);
  EXPECT_EQ(text::RuneCount(parts[2]), 160u);
  // A sentence end past two thirds of the cut ends the part there.
  const std::vector<std::string> cut =
      SplitBySize(Repeat("字", 300) + "。" + Repeat("字", 300), 420);
  EXPECT_EQ(text::RuneCount(cut[0]), 301u);

  // Paragraphs are gathered up to the limit (the two separators not counted).
  const std::vector<std::string> paras = SplitOversized(
      Repeat("甲", 200) + "\n \n" + Repeat("乙", 220) + "\n\n" + Repeat("丙", 10), 420);
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(text::RuneCount(paras[0]), 422u);

  // Only noise lines: the whole text under "正文", noise kept.
  const std::vector<SliceDraft> noise = Chunk(2, "---\n***");
  ASSERT_EQ(noise.size(), 1u);
  EXPECT_EQ(noise[0].content, "---\n***");
  EXPECT_EQ(noise[0].location, "正文");
  EXPECT_EQ(SliceCode(12, 100), "D12-S100");
}

}  // namespace
}  // namespace orvella::teachbuddy
