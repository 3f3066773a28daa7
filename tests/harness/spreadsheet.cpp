/*
 * Turns CSV texts into sheets by having soffice do the import. The texts are written to numbered
 * files in a fresh temporary folder, a child process converts them in one run, and the resulting
 * xlsx archives are unzipped and parsed. Cells are placed by the reference they carry, since a
 * sheet's XML may leave out empty cells and rows. Failures are reported to the running test and
 * yield an empty list, and the folder is removed on these paths as well.
 */
#include "tests/harness/spreadsheet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>

#include "platform/zip/reader.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;

// Longer than soffice needs for a few dozen small files on two busy CPUs, short of the test's own
// limit.
constexpr const char* kConvertSeconds = "200";

// Every text below a shared string or an inline string (rich text comes in runs).
std::string TextOf(const pugi::xml_node& node) {
  std::string out;
  for (const pugi::xpath_node& t : node.select_nodes(".//t")) out += t.node().text().get();
  return out;
}

// "C12" as row 11, column 2.
bool Position(std::string_view ref, std::size_t& row, std::size_t& column) {
  std::size_t i = 0;
  column = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    // Letters count as digits from 1 to 26: "AB7" gives 1 * 26 + 2 = 28, which becomes column 27
    // from 0, in row 6.
    column = column * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
    ++i;
  }
  // Both parts are needed: "7" has no letters and "AB" no digits.
  if (i == 0 || i == ref.size()) return false;
  row = static_cast<std::size_t>(std::strtoul(std::string(ref.substr(i)).c_str(), nullptr, 10));
  // Rows count from 1 in a reference. strtoul also gives 0 for text that is no number, and the
  // decrement below would wrap around.
  if (row == 0) return false;
  --row;
  --column;
  return true;
}

Sheet ReadWorkbook(const std::string& xlsx) {
  std::map<std::string, std::string> parts;
  // The filter picks just the two parts that are parsed, so styles and other entries are left out.
  for (zip::ReadEntry& e : zip::ReadEntries(xlsx, {}, [](const std::string& name) {
         return name == "xl/sharedStrings.xml" || name == "xl/worksheets/sheet1.xml";
       })) {
    parts[e.name] = std::move(e.data);
  }
  std::vector<std::string> shared;
  pugi::xml_document strings;
  // A workbook without shared strings lacks this part; the lookup then gives an empty text, the
  // parse fails and the list stays empty.
  if (strings.load_string(parts["xl/sharedStrings.xml"].c_str())) {
    for (pugi::xml_node si : strings.child("sst").children("si")) shared.push_back(TextOf(si));
  }
  Sheet sheet;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(parts["xl/worksheets/sheet1.xml"].c_str());
  // A missing or broken sheet fails the test, but reading goes on and returns a sheet without
  // rows.
  EXPECT_TRUE(parsed) << "sheet1.xml: " << parsed.description();
  for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
    for (pugi::xml_node c : row.children("c")) {
      std::size_t r = 0, col = 0;
      if (!Position(c.attribute("r").value(), r, col)) continue;
      const std::string type = c.attribute("t").value();
      SheetCell cell;
      if (type == "s") {
        // For type "s" the value is an index into the shared strings, not the text itself; an
        // index past the list reads as empty.
        const std::size_t k = c.child("v").text().as_ullong();
        cell.text = k < shared.size() ? shared[k] : std::string();
      } else if (type == "inlineStr") {
        cell.text = TextOf(c.child("is"));
      } else {
        cell.text = c.child("v").text().get();  // "str": a formula's text; "n" or none: a number
        cell.number = type.empty() || type == "n";
      }
      // Rows and columns only grow, and gaps are filled with empty cells. If "C3" comes first,
      // there are three rows, of which the last has three cells and the others none; At() copes
      // with such uneven rows.
      if (sheet.rows.size() <= r) sheet.rows.resize(r + 1);
      if (sheet.rows[r].size() <= col) sheet.rows[r].resize(col + 1);
      sheet.rows[r][col] = std::move(cell);
    }
  }
  return sheet;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SheetCell Sheet::At(std::size_t row, std::size_t column) const {
  if (row >= rows.size() || column >= rows[row].size()) return {};
  return rows[row][column];
}

std::vector<Sheet> OpenInSpreadsheet(const std::vector<std::string>& csv_files) {
  std::string base = (fs::temp_directory_path() / "orvella-sheets-XXXXXX").string();
  // mkdtemp replaces the X's in place, so base holds the real folder name afterwards.
  if (::mkdtemp(base.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  const fs::path dir(base);
  // timeout ends a hung soffice, with a kill 10 seconds later if it does not go. The profile of
  // its own keeps this run from being handed to a soffice that is already open.
  std::vector<std::string> args = {
      "timeout",      "-k",
      "10",           kConvertSeconds,
      "soffice",      "-env:UserInstallation=file://" + (dir / "profile").string(),
      "--headless",   "--infilter=CSV:44,34,76,1",
      "--convert-to", "xlsx",
      "--outdir",     (dir / "out").string()};
  // The index in the name ties an output file to its input: file0.csv becomes out/file0.xlsx.
  for (std::size_t i = 0; i < csv_files.size(); ++i) {
    const fs::path file = dir / ("file" + std::to_string(i) + ".csv");
    std::ofstream(file, std::ios::binary) << csv_files[i];
    args.push_back(file.string());
  }
  const std::string log = (dir / "soffice.log").string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died before the death signal was set up.
    if (::getppid() != parent) ::_exit(127);
    // Error output joins standard output in the log, which the failure messages quote.
    if (std::FILE* f = std::freopen(log.c_str(), "w", stdout)) ::dup2(::fileno(f), 2);
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until execvp; the list has
    // to end in a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A run cut off by timeout has a nonzero exit status as well, so it lands here.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "soffice did not convert the files (status " << status
                  << "): " << ReadFile(log);
    fs::remove_all(dir);
    return {};
  }
  std::vector<Sheet> out;
  for (std::size_t i = 0; i < csv_files.size(); ++i) {
    const fs::path xlsx = dir / "out" / ("file" + std::to_string(i) + ".xlsx");
    // Exit status 0 alone does not prove that each file was converted.
    if (!fs::exists(xlsx)) {
      ADD_FAILURE() << "soffice left file " << i << " unconverted: " << ReadFile(log);
      // The result is all or nothing, so a caller never gets sheets that do not line up with its
      // files; break still leads to the removal of the folder.
      out.clear();
      break;
    }
    out.push_back(ReadWorkbook(ReadFile(xlsx)));
  }
  fs::remove_all(dir);
  return out;
}

}  // namespace orvella::testing
