/*
 * Packs named byte strings into a ZIP held in memory, and reads fixture files unchanged from a
 * path worked out from the migrations directory.
 */
#include "tests/harness/documents.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/zip/writer.h"
#include "tests/harness/testdb.h"

namespace orvella::testing {

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  zip::StreamWriter w([&](std::string_view b) { out.append(b); });
  for (const auto& [name, data] : members) w.Add(name, data);
  // The archive's central directory comes after its members, so the writer must be closed before
  // the bytes are returned.
  w.Close();
  return out;
}

std::string FixtureFile(std::string_view name) {
  // The fixtures sit beside the migrations' repository: <repo>/tests/fixtures.
  const std::filesystem::path path =
      std::filesystem::path(TestDatabase::MigrationsDir()).parent_path().parent_path() / "tests" /
      "fixtures" / std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace orvella::testing
