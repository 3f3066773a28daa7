#include "tests/harness/documents.h"

#include <zlib.h>

#include "platform/zip/writer.h"

namespace orvella::testing {

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  zip::StreamWriter w([&](std::string_view b) { out.append(b); });
  for (const auto& [name, data] : members) w.Add(name, data);
  w.Close();
  return out;
}

std::string Deflated(std::string_view s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
           s.size());
  out.resize(n);
  return out;
}

}  // namespace orvella::testing
