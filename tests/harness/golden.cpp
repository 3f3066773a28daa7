/*
 * Finds the repository root from the migrations directory and reads a file below it in binary, so
 * comparisons see its exact bytes.
 */
#include "tests/harness/golden.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/harness/testdb.h"

namespace orvella::testing {

std::string ReadSourceFile(std::string_view path) {
  // The repository root is the parent of deploy/migrations.
  std::filesystem::path migrations(TestDatabase::MigrationsDir());
  // A path ending in a slash has an empty filename, and its parent is the same directory without
  // the slash. Dropping that first lets "/r/deploy/migrations/" reach "/r" in the two steps below.
  if (!migrations.has_filename()) migrations = migrations.parent_path();
  const std::filesystem::path root = migrations.parent_path().parent_path();
  std::ifstream in(root / std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("read source file " + std::string(path));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace orvella::testing
