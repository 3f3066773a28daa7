// CSV files as a spreadsheet opens them: LibreOffice Calc (soffice, headless, a profile of its
// own in a folder that goes with the call) converts each to xlsx with its CSV import as the
// import dialog leaves it, the character set UTF-8 and the separator a comma; the cells of each
// workbook's first sheet are read back from the archive's XML.
//
//   std::vector<Sheet> sheets = OpenInSpreadsheet({file_a, file_b});
//   EXPECT_EQ(sheets[0].Text(1, 0), "0012345");  // row 2, column A
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvella::testing {

struct SheetCell {
  std::string text;     // as the sheet holds it: a text, or a number as written ("1.1E+017")
  bool number = false;  // the cell holds a number
};

struct Sheet {
  std::vector<std::vector<SheetCell>> rows;  // by row, then column, from 0
  // The cell, an empty one beyond what the sheet holds.
  SheetCell At(std::size_t row, std::size_t column) const;
};

// The sheets of the files, in their order. Fails the test (and returns none) when soffice cannot
// be run, takes longer than its time limit or leaves a file unconverted.
std::vector<Sheet> OpenInSpreadsheet(const std::vector<std::string>& csv_files);

}  // namespace orvella::testing
