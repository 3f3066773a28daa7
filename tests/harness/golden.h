// Golden files: texts a test compares byte for byte, kept beside the code under
// <package>/testdata/ in the repository.
//
//   EXPECT_EQ(SchemaText("school", false),
//             orvella::testing::ReadSourceFile("internal/services/ai/nlquery/testdata/schema_school.txt"));
#pragma once

#include <string>
#include <string_view>

namespace orvella::testing {

// The bytes of a file of the repository, named from its root. Throws std::runtime_error when it
// cannot be read.
std::string ReadSourceFile(std::string_view path);

}  // namespace orvella::testing
