/*
 * Checks the path, ID list and file name rules with literal inputs, and the opening of files
 * against real folders made under the system's temporary directory. The folder rules run from
 * tables whose expected value is either a cleaned path or an error text, with Outcome folding both
 * into one string. The disk tests build their own tree, use it and remove it at the end.
 */
#include "internal/services/curriculum/contentpack/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvella::contentpack {
namespace {

namespace fs = std::filesystem;

struct PathCase {
  std::string in;
  std::string want;  // the cleaned path, or the error's text
};

// Only PathError becomes text; another exception type escapes and fails the test. The "error: "
// prefix keeps a refusal from being mistaken for a cleaned path. The template takes plain
// functions and lambdas alike.
template <class F>
std::string Outcome(F clean, const std::string& in) {
  try {
    return clean(in);
  } catch (const PathError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(ContentPackPaths, WindowsFoldersByTheDriveLetterRules) {
  const std::string abs = std::string("error: ") + kErrPathNotAbsolute;
  // The cases cover each refusal as well as the cleaning: "D:\..\x" shows a surplus ".." dropped
  // at the root, and "D:packs" a drive letter that doesn't make a path absolute.
  const std::vector<PathCase> cases = {
      {"  D:\\packs\\..\\pack1  ", "D:\\pack1"},
      {"D:/orvella-content//pack1/./", "D:\\orvella-content\\pack1"},
      {"d:\\", "d:\\"},
      {"D:\\..\\x", "D:\\x"},
      {"\\\\nas\\share\\packs\\p1", "\\\\nas\\share\\packs\\p1"},
      {"D:\\packs\\pack..old", std::string("error: ") + kErrPathIllegal},
      {"packs\\p1", abs},
      {"D:packs", abs},
      {"\\packs\\p1", std::string("error: ") + kErrPathNoVolume},
      {"   ", std::string("error: ") + kErrPathEmpty},
  };
  for (const PathCase& c : cases) EXPECT_EQ(Outcome(CleanAbsDirWindows, c.in), c.want) << c.in;
}

TEST(ContentPackPaths, ThisHostsFoldersAndTheirExistence) {
  // "D:\packs" is refused here because it doesn't begin with "/"; the backslash plays no part in
  // that.
  const std::vector<PathCase> cases = {
      {" /srv/packs/../pack1/ ", "/srv/pack1"},
      {"//srv///p", "/srv/p"},
      {"/", "/"},
      {"/srv/pack..old", std::string("error: ") + kErrPathIllegal},
      {"srv/p", std::string("error: ") + kErrPathNotAbsolute},
      {"D:\\packs", std::string("error: ") + kErrPathNotAbsolute},
      {"", std::string("error: ") + kErrPathEmpty},
  };
  for (const PathCase& c : cases) EXPECT_EQ(Outcome(CleanAbsDirPosix, c.in), c.want) << c.in;

  // The process ID in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("cp-paths-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // checks.
  std::ofstream(dir / "f.txt") << "x";
  EXPECT_EQ(ValidateAbsDir(dir.string() + "/./", true), dir.string());
  // "later" is never created: with must_exist false only the lexical rules apply.
  EXPECT_EQ(ValidateAbsDir((dir / "later").string(), false), (dir / "later").string());
  EXPECT_EQ(Outcome([](const std::string& p) { return ValidateAbsDir(p, true); },
                    (dir / "f.txt").string()),
            std::string("error: ") + kErrPathNotDir);
  EXPECT_EQ(Outcome([](const std::string& p) { return ValidateAbsDir(p, true); },
                    (dir / "none").string()),
            std::string("error: ") + kErrPathMissing + "No such file or directory");
  fs::remove_all(dir);
}

TEST(ContentPackPaths, IDListsAndFileNames) {
  EXPECT_EQ(ParseIDList(" [3, 1, 3, 0, -2, 7] "), (std::vector<int64_t>{3, 1, 7}));
  // In the raw literal "\n" is two characters, which the JSON parser turns into a line feed. The
  // second 5 is a repeat, and x, 0, -1 and 4.5 are dropped, leaving 5, 2, 9.
  EXPECT_EQ(ParseIDList(R"("5, 2;5\n9 x 0 -1 4.5")"), (std::vector<int64_t>{5, 2, 9}));
  EXPECT_TRUE(ParseIDList("null").empty());
  EXPECT_TRUE(ParseIDList("").empty());
  // A string element, a fraction and broken JSON reach the error by different routes but must give
  // the same text.
  for (const char* bad : {"[1, \"2\"]", "[1.5]", "[1,"}) {
    try {
      ParseIDList(bad);
      // Reached only if nothing was thrown; it records the failure and lets the remaining inputs
      // run.
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid id list array") << bad;
    }
  }
  // These are valid JSON, so the refusal comes from the type check and not from the parser.
  for (const char* bad : {"42", "{}", "true"}) {
    try {
      ParseIDList(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid id list") << bad;
    }
  }
  EXPECT_EQ(SafeFilePart("Cell (onion) ver.2", 15), "Cell__onion__ver_2_15");
  // Every character left after trimming is dropped, so the fallback name is used.
  EXPECT_EQ(SafeFilePart(" !?*/ ", 3), "item_3");
  // Both full-width brackets become "_", and the closing one is then trimmed from the end.
  EXPECT_EQ(SafeFilePart("单摆（二）", 8), "单摆_二_8");
  // Each of these characters takes three bytes in UTF-8, so the case shows that the limit of 40
  // counts characters and not bytes.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "实";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "实";
  EXPECT_EQ(SafeFilePart(fifty, 1), forty + "_1");
  const std::string now = NowISO();
  // Whole seconds with "Z" make 20 characters, and with an offset such as "+08:00" 25, so the test
  // holds in any time zone.
  EXPECT_EQ(now.size() == 20 || now.size() == 25, true) << now;
}

TEST(ContentPackPaths, FilesOpenOnlyInsideThePackWithoutLinks) {
  EXPECT_EQ(CleanInside("a//b/./c/../d"), std::optional<std::string>("a/b/d"));
  EXPECT_EQ(CleanInside("a\\b"), std::optional<std::string>("a/b"));
  EXPECT_EQ(CleanInside("../x"), std::nullopt);
  EXPECT_EQ(CleanInside("a/../../x"), std::nullopt);
  EXPECT_EQ(JoinRel("", "b"), "b");
  EXPECT_EQ(JoinRel("a", "b"), "a/b");
  EXPECT_EQ(DirRel("a/b/c.json"), "a/b");
  EXPECT_EQ(DirRel("c.json"), "");

  const fs::path base = fs::temp_directory_path() / ("cp-inside-" + std::to_string(::getpid()));
  const fs::path pack = base / "pack";
  fs::create_directories(pack / "experiments");
  std::ofstream(pack / "experiments" / "a.json") << R"({"k":1})";
  // This file really exists outside the pack, so the refusals below can't be explained by a
  // missing target.
  std::ofstream(base / "secret.txt") << "secret";
  fs::create_symlink(base / "secret.txt", pack / "link.txt");
  // A link to the pack's parent: "up/secret.txt" would reach the file if links to folders were
  // followed.
  fs::create_directory_symlink(base, pack / "up");

  InsideFile f = OpenInside(pack, "experiments/./a.json");
  EXPECT_EQ(f.size(), 7);
  EXPECT_EQ(f.ReadAll(), R"({"k":1})");
  EXPECT_TRUE(ExistsInside(pack, "experiments", true));
  EXPECT_FALSE(ExistsInside(pack, "experiments"));  // a folder is not a file
  // The paths with too many ".." fail in CleanInside, the links during the walk, and the last for
  // lack of a file.
  for (const char* outside : {"../secret.txt", "link.txt", "up/secret.txt",
                              "experiments/../../secret.txt", "missing.json"}) {
    try {
      OpenInside(pack, outside);
      ADD_FAILURE() << outside;
    } catch (const std::runtime_error& e) {
      // The message shows the path as it was passed in, before cleaning, and is the same for all
      // five.
      EXPECT_EQ(std::string(e.what()),
                "open " + pack.string() + "/" + outside + ": no such file or directory");
    }
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace orvella::contentpack
