// Teaching-document fixtures made by the tests: office files as ZIP archives of their XML
// members, and the Flate streams of PDF content.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::testing {

// A ZIP archive of the members, in order.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members);
// The bytes compressed in the zlib format (a PDF stream's FlateDecode).
std::string Deflated(std::string_view s);

}  // namespace orvella::testing
