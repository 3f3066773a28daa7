#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/lessonhandler/lessonhandler.h"
#include "internal/lessonhandler/terminal_targets.h"
#include "pkg/text/text.h"

namespace orvella::lessonhandler {
namespace {

TEST(TerminalTargets, SessionOrSeats) {
  auto row = [](const char* device, const char* seat) {
    repository::SessionDevice d;
    d.device_id = device;
    d.seat_no = seat;
    return d;
  };
  const std::vector<repository::SessionDevice> rows = {row("a", "03"), row("", "03"),
                                                       row("b", " 04 "), row("c", "05")};
  auto ids = [](const std::vector<repository::SessionDevice>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.device_id);
    return out;
  };
  EXPECT_EQ(ids(detail::AddressedTerminals(rows, {})), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids(detail::AddressedTerminals(rows, text::NormalizeSeatNos({" 03", "03", ""}))),
            (std::vector<std::string>{"a"}));
  EXPECT_EQ(ids(detail::AddressedTerminals(rows, {"04", "05"})),
            (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids(detail::AddressedTerminals(rows, {"3"})), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace orvella::lessonhandler
