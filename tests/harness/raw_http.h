// A request head sent on a raw connection, for tests that show what a server answers before it
// has read a body: the head goes out, no body follows, and what the server sends back is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvella::testing {

// Sends `head` (request line and headers, ending in an empty line) to 127.0.0.1:`port` without
// the body it announces and returns what the server answers within `wait`: the reply's head and
// its JSON body once a "}" has arrived, less when the server closes first; "" when nothing came.
// An answer shows that the server decided without reading the body.
std::string AnswerWithoutBody(uint16_t port, const std::string& head,
                              std::chrono::milliseconds wait);

}  // namespace orvella::testing
