#include "internal/server/adminstatic/adminstatic.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace orvella::adminstatic {
namespace fs = std::filesystem;
namespace {

bool HasDotDotSegment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Lexical clean of a relative path: drops empty and "." segments. ".." never reaches here.
std::string CleanRelative(std::string_view rel) {
  std::string out;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view seg = rel.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      if (!out.empty()) out += '/';
      out.append(seg);
    }
    start = end + 1;
  }
  return out;
}

bool IsInside(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.lexically_normal();
  auto p = candidate.lexically_normal();
  auto rel = p.lexically_relative(f);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void Register(web::Group& engine, const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (!fs::exists(folder, ec) || ec) return;
  const std::string index = (fs::path(folder) / "index.html").string();

  engine.GET("/admin", [index](web::Context& c) { c.File(index); });
  engine.GET("/admin/*path", [folder, index](web::Context& c) {
    const std::string p = c.Param("path");
    if (p.empty() || p == "/") {
      c.File(index);
      return;
    }
    if (HasDotDotSegment(c.req().path)) {
      c.String(400, "invalid URL path");
      return;
    }
    std::string rel = CleanRelative(std::string_view(p).substr(1));
    fs::path joined = fs::path(folder) / rel;
    std::error_code err;
    if (!rel.empty() && IsInside(folder, joined)) {
      auto st = fs::status(joined, err);
      if (!err && fs::exists(st) && !fs::is_directory(st)) {
        c.File(joined.string());
        return;
      }
    }
    c.File(index);
  });
}

}  // namespace orvella::adminstatic
