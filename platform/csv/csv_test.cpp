/*
 * Pins down the CSV code by comparing its results with literal bytes and rows. Text goes in
 * through ReadAll, ReadAllNumbered or a Reader stepped by hand, and rows go out through Writer.
 * Several writer tests then pass str() back to ReadAll, so quoting and the marks added for
 * spreadsheets must undo themselves on reading. The remaining tests cover header matching and the
 * attachment header. Each test builds its own objects, so their order is free.
 */
#include "platform/csv/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::csv {
namespace {

using Rows = std::vector<Row>;

// The cases fill this by position, so the member order must match the tables below.
struct ReadCase {
  std::string name;
  std::string in;
  bool trim = false;
  Rows want;
};

// A line without content gives no row, while a lone comma gives two empty fields. Inside quotes a
// CRLF reads back as a single LF.
TEST(ReadAllTest, Syntax) {
  const ReadCase cases[] = {
      {"plain", "a,b,c\n1,2,3\n", false, {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"crlf and no final newline", "a,b\r\n1,2", false, {{"a", "b"}, {"1", "2"}}},
      {"empty lines skipped", "\n\na\r\n\r\n\nb\n\n", false, {{"a"}, {"b"}}},
      {"ragged rows", "a\nb,c,d\n,\n", false, {{"a"}, {"b", "c", "d"}, {"", ""}}},
      {"quoted comma, doubled quote, line breaks",
       "\"x,y\",\"say \"\"hi\"\"\",\"l1\r\nl2\nl3\"\nz\n",
       false,
       {{"x,y", "say \"hi\"", "l1\nl2\nl3"}, {"z"}}},
      {"empty quoted field", "\"\",a,\"\"\n", false, {{"", "a", ""}}},
      {"blanks kept without trimming", " a, b \n", false, {{" a", " b "}}},
      {"leading blanks trimmed, trailing kept",
       " a,\t b ,\xe3\x80\x80\xe4\xb8\xad\n",
       true,
       {{"a", "b ", "\xe4\xb8\xad"}}},
      {"trim before a quoted field", "  \"q,1\", x\n", true, {{"q,1", "x"}}},
      {"blank-only line is one empty field", "a\n   \nb\n", true, {{"a"}, {""}, {"b"}}},
      {"a CR inside a line is data", "a\rb,c\n", false, {{"a\rb", "c"}}},
      {"leading byte-order mark dropped", "\xEF\xBB\xBFusername,x\n", false, {{"username", "x"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.in, {.trim_leading_space = c.trim}), c.want);
  }
}

TEST(ReadAllTest, ByteOrderMarkKeptWhenAsked) {
  // A hex escape swallows every hex digit after it; the name can follow \xBF directly only because
  // 'u' is not one.
  Rows rows = ReadAll("\xEF\xBB\xBFusername\n", {.strip_bom = false});
  // Fatal on purpose: with no rows, the index below would be out of bounds.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "\xEF\xBB\xBFusername");
}

TEST(ReadAllTest, SyntaxErrorsNameLineAndColumn) {
  struct ErrCase {
    std::string in;
    size_t line, column;
  };
  // Lines and columns count from 1, and skipped empty lines count too. In ab"c the quote is column
  // 3. The inputs with a NUL pass their length, since a plain literal would end at the NUL.
  const ErrCase cases[] = {
      {"ok\nab\"c,d\n", 2, 3},                   // bare quote in a plain field
      {"\"ab\"c,d\n", 1, 4},                     // lone quote inside an enclosed field
      {"\"q\" ,x\n", 1, 3},                      // blank after the closing quote
      {"a\n\n\"open\nstill open", 3, 1},         // never closed: reported where it opened
      {std::string("ok\nab,c\0d\n", 10), 2, 5},  // a NUL in a plain field
      {std::string("\"a\nb\0\",c\n", 9), 2, 2},  // a NUL in an enclosed field
  };
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      ReadAll(c.in);
      ADD_FAILURE() << "no error";
    } catch (const ParseError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos)
          << e.what();
    }
  }
}

TEST(ReaderTest, RowLineCountsPhysicalLines) {
  Reader r("\nh\n\"a\nb\"\nc\n");
  std::vector<size_t> lines;
  while (r.Next()) lines.push_back(r.RowLine());
  EXPECT_EQ(lines, (std::vector<size_t>{2, 3, 5}));
}

TEST(WriterTest, QuotesOnlyWhatNeedsItAndReadsBack) {
  const Row fields = {"plain", "", "a,b", "say \"x\"", "two\nlines", " lead", "trail ", "中文"};
  Writer w;
  w.WriteRow(fields);
  w.WriteRow({"x", "y"});
  EXPECT_EQ(w.str(),
            "plain,,\"a,b\",\"say \"\"x\"\"\",\"two\nlines\",\" lead\",trail ,中文\r\nx,y\r\n");
  EXPECT_EQ(ReadAll(w.str()), (Rows{fields, {"x", "y"}}));

  Writer lf({.crlf = false});
  lf.WriteRow({"a"});
  EXPECT_EQ(lf.str(), "a\n");
}

// A leading =, +, -, @ or tab earns a quote unless the whole field is a number: -1.5e3 stays bare,
// a lone - does not. 1e is no number but starts harmlessly.
TEST(WriterTest, NeutralizesFormulaTextButKeepsNumbers) {
  Writer w;  // on by default
  w.WriteRow({"=1+1", "+x", "-2", "@SUM(A1)", "ok", "", "=cmd|' /C calc'!A0", "\tx", "-1.5e3", "+7",
              "-", "-.5", "1e"});
  EXPECT_EQ(w.str(), "'=1+1,'+x,-2,'@SUM(A1),ok,,'=cmd|' /C calc'!A0,'\tx,-1.5e3,+7,'-,-.5,1e\r\n");
  Writer off({.neutralize_formulas = false});
  off.WriteRow({"=1+1"});
  EXPECT_EQ(off.str(), "=1+1\r\n");
}

TEST(WriterTest, ExportedFormulaTextReadsBackAsWritten) {
  // '=kept already looks like an exported formula, so it gains a second quote; otherwise reading
  // would strip its own.
  const Row fields = {"=1+1", "+x", "-2", "@SUM(A1)", "-a,b", "\tx", "'=kept", "x;y", "-"};
  Writer w;
  w.WriteRow(fields);
  EXPECT_EQ(w.str(), "'=1+1,'+x,-2,'@SUM(A1),\"'-a,b\",'\tx,''=kept,\"x;y\",'-\r\n");
  EXPECT_EQ(ReadAll(w.str()), (Rows{fields}));
  // Only the one quote an export writes is dropped: a quote before a number and a lone quote
  // stay, a doubled one loses one.
  EXPECT_EQ(ReadAll("'-3,',''=x, '@y\n", {.trim_leading_space = true}),
            (Rows{{"'-3", "'", "'=x", "@y"}}));
}

TEST(WriterTest, IdentifiersOfDigitsTakeTheTextFormAndReadBack) {
  const Row fields = {"0012345", "0012", "110101200801011234", "11010120080202234X", "A-01", "",
                      "=1",      "01"};
  Writer w({.crlf = false});
  // The list holds zero-based columns. Within them only all-digit fields change form: the one
  // ending in X stays bare, and =1 gets the formula quote.
  w.WriteRow(fields, {0, 2, 3, 4, 5, 6, 7});
  // Column 1 is no identifier: its digits stay as they are.
  EXPECT_EQ(w.str(),
            "\"=\"\"0012345\"\"\",0012,\"=\"\"110101200801011234\"\"\",11010120080202234X,A-01,,"
            "'=1,\"=\"\"01\"\"\"\n");
  EXPECT_EQ(ReadAll(w.str()), (Rows{fields}));
  w.WriteRow({"7", "8"}, {1});
  // Searching from size - 2 skips the final newline and finds the one before it, so the substring
  // is the last row alone.
  EXPECT_EQ(w.str().substr(w.str().rfind('\n', w.str().size() - 2) + 1), "7,\"=\"\"8\"\"\"\n");

  // Only the form with digits is taken apart; text that looks like it was written with the
  // export's quote and keeps it.
  EXPECT_EQ(ReadAll("\"=\"\"0012\"\"\",\"=\"\"12a\"\"\",\"=\"\"\"\"\",\"'=\"\"0012\"\"\","
                    " \"=\"\"9\"\"\"\n",
                    {.trim_leading_space = true}),
            (Rows{{"0012", "=\"12a\"", "=\"\"", "=\"0012\"", "9"}}));
  // Text that already has the digit form is not all digits, so it gets the quote and does not read
  // back as 0012.
  Writer text;
  text.WriteRow({"=\"0012\""}, {0});
  EXPECT_EQ(text.str(), "\"'=\"\"0012\"\"\"\r\n");
  EXPECT_EQ(ReadAll(text.str()), (Rows{{"=\"0012\""}}));
}

TEST(WriterTest, ColumnsNamedByTheHeader) {
  // A repeated header name yields each of its positions, here 0 and 3.
  EXPECT_EQ(ColumnsNamed({"seat_no", "name", "student_no", "seat_no"}, {"student_no", "seat_no"}),
            (TextColumns{0, 2, 3}));
  EXPECT_EQ(ColumnsNamed({"a"}, {"b"}), TextColumns{});
}

TEST(ReaderTest, NumberedRowsCarryTheirLine) {
  const std::vector<NumberedRow> rows = ReadAllNumbered("h\n\n\"a\nb\",c\nd\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line, 1u);
  EXPECT_EQ(rows[1].line, 3u);
  EXPECT_EQ(rows[1].fields, (Row{"a\nb", "c"}));
  EXPECT_EQ(rows[2].line, 5u);
}

TEST(AttachmentDispositionTest, QuotesAndEncodes) {
  EXPECT_EQ(AttachmentDisposition("users_import_template.csv"),
            "attachment; filename=\"users_import_template.csv\"");
  // CR and LF each become an underscore, as a raw line break would end the header field.
  EXPECT_EQ(AttachmentDisposition("a\"b\\c\r\n.csv"), "attachment; filename=\"a\\\"b\\\\c__.csv\"");
  // The fallback name has one underscore per character, not per UTF-8 byte.
  EXPECT_EQ(AttachmentDisposition("成绩 1.csv"),
            "attachment; filename=\"__ 1.csv\"; filename*=UTF-8''%E6%88%90%E7%BB%A9%201.csv");
}

TEST(HeaderTest, MatchesKeysAndAliases) {
  const std::vector<Column> columns = {
      {"username", {"用户名", "手机号"}},
      {"display_name", {"姓名"}},
      {"email", {"邮箱"}},
  };
  HeaderMap m = MatchHeader({"\xEF\xBB\xBF 姓名", "x", "UserName ", "用户名"}, columns);
  // Indexed by column, holding the cell's position. Cells 2 and 3 both name username, yet 2 is
  // kept and the column counts once in matched.
  EXPECT_EQ(m.index, (std::vector<int>{2, 0, -1}));
  EXPECT_EQ(m.matched, 2);
  Row row = {"张三", "?", "13800000000"};
  EXPECT_EQ(m.Field(row, 0), "13800000000");
  EXPECT_EQ(m.Field(row, 1), "张三");
  // The index is -1 here, which must yield an empty field rather than an access.
  EXPECT_EQ(m.Field(row, 2), "");
  EXPECT_EQ(m.Field({"only"}, 0), "");  // short row

  EXPECT_TRUE(CellNames(" 手机号", columns[0]));
  EXPECT_FALSE(CellNames("", columns[2]));
  EXPECT_FALSE(CellNames("user", columns[0]));
}

}  // namespace
}  // namespace orvella::csv
