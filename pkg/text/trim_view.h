// Trimming without a copy, for readers that look at many short texts (a marking of thousands of
// answers): the same rule as TrimSpace (text.h).
#pragma once

#include <string_view>

namespace orvella::text {

// The part of s without leading and trailing Unicode white space (a view into s).
std::string_view TrimSpaceView(std::string_view s);

}  // namespace orvella::text
