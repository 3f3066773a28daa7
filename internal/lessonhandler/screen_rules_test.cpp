#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/lessonhandler/lessonhandler.h"
#include "internal/lessonhandler/terminal_targets.h"
#include "pkg/text/text.h"

namespace orvella::lessonhandler {
namespace {

TEST(WallAssetType, TypeThenAddress) {
  struct Case {
    const char* type;
    const char* url;
    const char* want;
  } cases[] = {
      {" Video ", "http://x/a.png", "video"},
      {"PDF", "", "pdf"},
      {"html", "http://x/a.mp4", "html"},
      {"slides", "http://x/share/courseware/12", "html"},
      {"", "http://x/Science-Games/pendulum", "html"},
      {"", "http://x/page.HTML", "html"},
      {"", "http://x/page.html?a=1", "html"},
      {"", "http://x/page.htm", "image"},
      {"", "http://x/book.PDF", "pdf"},
      {"", "http://x/a.pdf.png", "pdf"},
      {"", "http://x/v.mp4", "video"},
      {"", "http://x/v.MOV?t=3", "video"},
      {"", "http://x/v.webm", "video"},
      {"", "http://x/v.mp4x", "image"},
      {"", "http://x/a.png", "image"},
      {"", "http://x/a.aspx", "image"},
      {"", "", "image"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeWallAssetType(c.type, c.url), c.want) << c.type << " " << c.url;
  }
}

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
