/*
 * Checks text extraction end to end through ParseFile, on documents built in memory, and checks
 * three helpers directly. Failing inputs go through Refusal, which turns the thrown sentence into
 * a string to compare. The expected texts also pin down order, blank lines and the exact size
 * limits.
 */
#include "internal/teachbuddy/extract.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/harness/documents.h"

namespace orvella::teachbuddy {
namespace {

// Catches ExtractError alone, so an exception of another type escapes and fails the test.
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
  // Starts non-empty to prove that a refused name resets it to "".
  std::string format = "x";
  for (const char* name : {"old.doc", "old.ppt", "old.xls", "noext"}) {
    EXPECT_EQ(Refusal(name, "x", &format), kUnsupportedFormat) << name;
    EXPECT_EQ(format, "");
  }
}

TEST(DocumentText, PlainText) {
  EXPECT_EQ(ParseFile("n.md", "  # 标题\n正文\xff\xfe内容 \n").text, "# 标题\n正文内容");
  EXPECT_EQ(ParseFile("n.txt", "ok").format, "txt");
  // Dropping the three bad bytes leaves one space, which trimming removes.
  EXPECT_EQ(Refusal("n.txt", "\xff\xfe \xc3"), kNoText);
}

TEST(DocumentText, OfficeDocuments) {
  const std::string docx = testing::ZipOf(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml",
        "<w:p><w:r><w:t>实验目的</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">   "
        "</w:t><w:t>&lt;b&gt; &amp;amp; &apos;</w:t></w:r></w:p>"}});
  const Extracted d = ParseFile("Lesson.DOCX", docx);
  // The run of blanks vanishes, &amp;amp; is decoded a single time, and &apos; is left alone.
  EXPECT_EQ(d.text, "实验目的\n<b> &amp; &apos;");
  EXPECT_EQ(d.format, "docx");
  std::string format;
  EXPECT_EQ(Refusal("a.docx", testing::ZipOf({{"word/other.xml", "x"}}), &format),
            "压缩包中没有 word/document.xml");
  EXPECT_EQ(format, "docx");
  EXPECT_EQ(Refusal("a.docx", "not a zip").rfind("无法读取压缩包: ", 0), 0u);
  EXPECT_EQ(Refusal("a.pptx", "not a zip").rfind("无法读取 PPT: ", 0), 0u);
  EXPECT_EQ(Refusal("a.xlsx", "not a zip").rfind("无法读取 Excel: ", 0), 0u);

  // Slides in archive order, an empty slide an empty line.
  const std::string pptx = testing::ZipOf({{"ppt/slides/slide10.xml", "<a:t>第十页</a:t>"},
                                {"ppt/slides/slide2.xml", "<p/>"},
                                {"ppt/slides/slide1.xml", "<a:t>一</a:t><a:t>二</a:t>"},
                                {"ppt/slides/_rels/slide1.xml.rels", "<a:t>no</a:t>"}});
  // slide2 has no text, so its separator and the next one meet as a blank line; the _rels member
  // is not read.
  EXPECT_EQ(ParseFile("s.pptx", pptx).text, "第十页\n\n一\n二");

  const std::string xlsx =
      testing::ZipOf({{"xl/sharedStrings.xml", "<sst><si><t>烧杯</t></si><si><t>试管</t></si></sst>"},
           {"xl/worksheets/sheet1.xml", "<c t=\"inlineStr\"><is> <t>量筒</t></is></c><v>12</v>"}});
  // The cell value 12 is absent because plain numbers are not collected.
  EXPECT_EQ(ParseFile("t.xlsx", xlsx).text, "烧杯\n试管\n量筒");
  const std::string inline_only =
      testing::ZipOf({{"xl/worksheets/sheet1.xml", "<is><t>只有内联</t></is>"}});
  EXPECT_EQ(ParseFile("t.xlsx", inline_only).text, "只有内联");
}

TEST(DocumentText, PDF) {
  const std::string plain = "%PDF-1.4\n1 0 obj\nstream\nBT (Hello PDF) Tj ET\nendstream\n";
  // Found once in the scan of the whole file and once in the scan of the stream.
  EXPECT_EQ(ParseFile("a.pdf", plain).text, "Hello PDF\nHello PDF");
  const std::string packed = "%PDF-1.4\nstream\n" + testing::Deflated("BT (Flate text\\n line) Tj ET") +
                             "\nendstream\n%%EOF";
  EXPECT_NE(ParseFile("a.pdf", packed).text.find("Flate text\n line"), std::string::npos);
  // (a) is too short for the pattern, and ( x ) trims to a single byte.
  EXPECT_EQ(Refusal("a.pdf", "%PDF-1.4 (a) ( x ) \x01\x02"),
            "PDF 中没有可提取的文本，请换一份可选中文字的 PDF");
  // The last literal has one printable character in four, below the required half.
  EXPECT_EQ(JoinParenStrings("(ab) (a) (\\(x\\)) (\x01\x02\x03z)"), "ab\n(x)");
  EXPECT_EQ(DecodeXML("&amp;lt; &#10;&#39;"), "&lt; \n&#39;");
}

TEST(DocumentText, Bounds) {
  // A member that inflates past its bound, and streams that together pass the document's.
  const std::string big(kMaxMemberBytes + 1, 'a');
  EXPECT_EQ(Refusal("a.docx", testing::ZipOf({{"word/document.xml", big}})), kContentTooLarge);
  const std::string stream = "stream\n" + testing::Deflated(std::string(kMaxStreamBytes, ' ')) + "\nendstream\n";
  std::string pdf = "%PDF (ok text) ";
  // Eight streams of 8 MiB use up the 64 MiB exactly; the ninth goes over.
  for (int i = 0; i < 9; ++i) pdf += stream;
  EXPECT_EQ(Refusal("a.pdf", pdf), kContentTooLarge);
  // One stream past 8 MiB is read to its bound only.
  const std::string long_stream =
      "stream\n" + testing::Deflated(std::string(kMaxStreamBytes, ' ') + "(hidden text)") + "\nendstream\n";
  // The hidden literal begins right after the last byte that is read.
  EXPECT_EQ(ParseFile("a.pdf", "(shown text) " + long_stream).text, "shown text");
}

}  // namespace
}  // namespace orvella::teachbuddy
