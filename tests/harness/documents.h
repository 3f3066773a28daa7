// Teaching-document fixtures: office files made by the tests as ZIP archives of their XML
// members, and files kept under tests/fixtures (PDF files as office programs print them).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::testing {

// A ZIP archive of the members, in order.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members);
// The bytes of tests/fixtures/<name>; throws std::runtime_error when it cannot be read.
std::string FixtureFile(std::string_view name);

}  // namespace orvella::testing
