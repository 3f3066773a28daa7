/*
 * Finds the migration folder: an absolute path is returned unchecked, a relative one is looked for
 * under the working directory and then, through Linux's /proc/self/exe, beside the executable.
 */
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "internal/server/server.h"

namespace orvella::server {
namespace fs = std::filesystem;

std::string ResolveMigrationsDir(const std::string& dir) {
  fs::path p(dir);
  if (p.is_absolute()) return dir;
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (!ec && fs::exists(abs)) return abs.string();
  std::error_code exe_ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", exe_ec);
  if (exe_ec) throw std::runtime_error("resolve migrations dir: " + exe_ec.message());
  fs::path beside = exe.parent_path() / p;
  std::error_code st_ec;
  if (fs::exists(beside, st_ec)) return beside.lexically_normal().string();
  // Found in neither place, the working-directory path is returned although nothing exists there.
  if (ec) throw std::runtime_error(ec.message());
  return abs.string();
}

}  // namespace orvella::server
