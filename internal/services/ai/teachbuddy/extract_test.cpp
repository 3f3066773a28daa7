/*
 * Checks ParseFile, FormatOf and DecodeXML against archives built in memory, PDF fixtures and
 * short literals. Refusals go through one helper that turns the exception into its sentence, so
 * the tests compare the exact words a user would see. Expected texts spell out which runs are
 * joined, dropped or decoded.
 */
#include "internal/services/ai/teachbuddy/extract.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pkg/text/text.h"
#include "tests/harness/documents.h"

namespace orvella::teachbuddy {
namespace {

using namespace std::string_literals;

// Gives a fixed phrase when nothing is thrown, so a missing refusal shows up as a plain mismatch.
// Exceptions of other types pass through and fail the test.
std::string Refusal(std::string_view name, std::string_view data, std::string* format = nullptr) {
  try {
    ParseFile(name, data, format);
  } catch (const ExtractError& e) {
    return e.what();
  }
  return "no error";
}

TEST(DocumentText, FormatsByEnding) {
  EXPECT_EQ(FormatOf("Lesson.DOCX"), "docx");
  EXPECT_EQ(FormatOf("a.b.pdf"), "pdf");
  // Starts non-empty to prove that ParseFile overwrites it even when it refuses the name.
  std::string format = "x";
  for (const char* name : {"old.doc", "old.ppt", "old.xls", "noext"}) {
    EXPECT_EQ(Refusal(name, "x", &format), kUnsupportedFormat) << name;
    EXPECT_EQ(format, "");
  }
}

TEST(DocumentText, PlainText) {
  EXPECT_EQ(ParseFile("n.md", "  # 标题\n正文\xff\xfe内容 \n").text, "# 标题\n正文内容");
  EXPECT_EQ(ParseFile("n.txt", "ok").format, "txt");
  // Dropping the bad bytes leaves a single space, which is trimmed to nothing.
  EXPECT_EQ(Refusal("n.txt", "\xff\xfe \xc3"), kNoText);
}

TEST(DocumentText, OfficeDocuments) {
  // The run of three spaces must vanish rather than leave a blank line, and the last run shows
  // single decoding: "&amp;amp;" ends as "&amp;" and "&apos;" stays.
  const std::string docx = testing::ZipOf(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml",
        "<w:p><w:r><w:t>实验目的</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">   "
        "</w:t><w:t>&lt;b&gt; &amp;amp; &apos;</w:t></w:r></w:p>"}});
  const Extracted d = ParseFile("Lesson.DOCX", docx);
  EXPECT_EQ(d.text, "实验目的\n<b> &amp; &apos;");
  EXPECT_EQ(d.format, "docx");
  std::string format;
  EXPECT_EQ(Refusal("a.docx", testing::ZipOf({{"word/other.xml", "x"}}), &format),
            "压缩包中没有 word/document.xml");
  EXPECT_EQ(format, "docx");
  // Only the prefix is compared, since the rest is the archive reader's own message.
  EXPECT_EQ(Refusal("a.docx", "not a zip").rfind("无法读取压缩包: ", 0), 0u);
  EXPECT_EQ(Refusal("a.pptx", "not a zip").rfind("无法读取 PPT: ", 0), 0u);
  EXPECT_EQ(Refusal("a.xlsx", "not a zip").rfind("无法读取 Excel: ", 0), 0u);

  // Slides in archive order, an empty slide an empty line.
  const std::string pptx = testing::ZipOf({{"ppt/slides/slide10.xml", "<a:t>第十页</a:t>"},
                                           {"ppt/slides/slide2.xml", "<p/>"},
                                           {"ppt/slides/slide1.xml", "<a:t>一</a:t><a:t>二</a:t>"},
                                           {"ppt/slides/_rels/slide1.xml.rels", "<a:t>no</a:t>"}});
  EXPECT_EQ(ParseFile("s.pptx", pptx).text, "第十页\n\n一\n二");

  // The space between the is and t elements exercises the optional white space in the inline
  // pattern, and the number 12 must not appear in the result.
  const std::string xlsx = testing::ZipOf(
      {{"xl/sharedStrings.xml", "<sst><si><t>烧杯</t></si><si><t>试管</t></si></sst>"},
       {"xl/worksheets/sheet1.xml", "<c t=\"inlineStr\"><is> <t>量筒</t></is></c><v>12</v>"}});
  EXPECT_EQ(ParseFile("t.xlsx", xlsx).text, "烧杯\n试管\n量筒");
  const std::string inline_only =
      testing::ZipOf({{"xl/worksheets/sheet1.xml", "<is><t>只有内联</t></is>"}});
  EXPECT_EQ(ParseFile("t.xlsx", inline_only).text, "只有内联");
}

TEST(DocumentText, PDFsAsOfficeProgramsAndBrowsersPrintThem) {
  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"teachdocs/lens-libreoffice.pdf",
       "Observe how a convex lens forms real and virtual images."},
      {"teachdocs/pendulum-libreoffice-zh.pdf", "测量单摆的周期，探究周期与摆长的关系。"},
      {"teachdocs/circuit-chromium.pdf",
       "Connect two bulbs in series and measure the current with an ammeter."},
  };
  for (const auto& c : cases) {
    const Extracted d = ParseFile("a.PDF", testing::FixtureFile(c.file));
    EXPECT_EQ(d.format, "pdf");
    EXPECT_TRUE(text::ValidUTF8(d.text)) << c.file;
    EXPECT_NE(d.text.find(c.line), std::string::npos) << c.file << ":\n" << d.text;
  }
  // Bytes that are no PDF, and a PDF cut short before its pages.
  const std::string kNoPDFText = "PDF 中没有可提取的文本，请换一份可选中文字的 PDF";
  std::string format;
  EXPECT_EQ(Refusal("a.pdf", "%PDF-1.4 (some text) Tj", &format), kNoPDFText);
  EXPECT_EQ(format, "pdf");
  // The first 15 bytes keep the start of a real PDF but none of its pages.
  EXPECT_EQ(Refusal("a.pdf", testing::FixtureFile(cases[0].file).substr(0, 15)), kNoPDFText);
  EXPECT_EQ(DecodeXML("&amp;lt; &#10;&#39;"), "&lt; \n&#39;");
}

TEST(DocumentText, OnlyValidUTF8IsKept) {
  // Invalid sequences and NUL characters, which no text column stores, are dropped from every
  // format.
  const std::string runs = "<w:t>实验\xff\xfe目的</w:t><w:t>a\0b\xc3</w:t>"s;
  EXPECT_EQ(ParseFile("a.docx", testing::ZipOf({{"word/document.xml", runs}})).text,
            "实验目的\nab");
  // Three bytes form one whole character; the two after them begin a second that never ends and
  // are dropped.
  EXPECT_EQ(ParseFile("a.pptx", testing::ZipOf(
                                    {{"ppt/slides/slide1.xml", "<a:t>\xe5\xae\x9e\xe9\xaa</a:t>"}}))
                .text,
            "实");
  // There is no worksheet at all here: shared strings alone are enough for a result.
  EXPECT_EQ(ParseFile("a.xlsx", testing::ZipOf({{"xl/sharedStrings.xml", "<t>\x80烧杯</t>"}})).text,
            "烧杯");
  EXPECT_EQ(ParseFile("a.txt", "纯\0文本"s).text, "纯文本");
}

TEST(DocumentText, Bounds) {
  // A member that inflates past its bound.
  const std::string big(kMaxMemberBytes + 1, 'a');
  EXPECT_EQ(Refusal("a.docx", testing::ZipOf({{"word/document.xml", big}})), kContentTooLarge);
}

}  // namespace
}  // namespace orvella::teachbuddy
