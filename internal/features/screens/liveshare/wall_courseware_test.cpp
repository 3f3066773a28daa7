/*
 * Checks how NormalizeWallAssetType picks video, pdf, html or image from a declared type and an
 * address, with one table row for each call and its expected answer.
 */
#include <gtest/gtest.h>

#include "internal/features/screens/liveshare/handler.h"

namespace orvella::features::screens::liveshare {
namespace {

TEST(WallAssetType, TypeThenAddress) {
  // A known type beats the address, so html with a.mp4 stays html. Otherwise the address decides:
  // a.pdf.png gives pdf, but v.mp4x gives image.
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
    // EXPECT_EQ goes on after a mismatch, so the streamed pair tells which row failed.
    EXPECT_EQ(NormalizeWallAssetType(c.type, c.url), c.want) << c.type << " " << c.url;
  }
}

}  // namespace
}  // namespace orvella::features::screens::liveshare
