// The window host's pure helpers: the first window scaled for the monitor, the title bar theme
// value and the command-line conversion.
#include <gtest/gtest.h>

#include "desktop/host/win_platform.h"

namespace orvella::desktop::host {
namespace {

TEST(HostWindowHelpers, ScalesTheFirstWindowForTheMonitor) {
  const WindowRect at150 = ScaleForDpi(10, 10, 1280, 720, 144);
  EXPECT_EQ(at150.left, 15);
  EXPECT_EQ(at150.top, 15);
  EXPECT_EQ(at150.width, 1920);
  EXPECT_EQ(at150.height, 1080);
  const WindowRect at125 = ScaleForDpi(10, 10, 1280, 720, 120);
  EXPECT_EQ(at125.left, 12);
  EXPECT_EQ(at125.top, 12);
  EXPECT_EQ(at125.width, 1600);
  EXPECT_EQ(at125.height, 900);
  EXPECT_TRUE(DarkTitleBarFor(0));
  EXPECT_FALSE(DarkTitleBarFor(1));
  EXPECT_FALSE(DarkTitleBarFor(2));
}

TEST(HostWindowHelpers, ConvertsAtMost32767UnitsOfValidUtf16) {
  EXPECT_EQ(WideToUtf8(nullptr, 3), "");
  EXPECT_EQ(WideToUtf8(u"", 0), "");
  const std::u16string mixed = u"-config 配置\U0001F600";
  EXPECT_EQ(WideToUtf8(mixed.data(), mixed.size()), "-config 配置\U0001F600");
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(WideToUtf8(lone, 3), "");
  std::u16string longText(40000, u'x');
  EXPECT_EQ(WideToUtf8(longText.data(), longText.size()).size(), 32767u);
  // A pair cut by the limit is invalid.
  std::u16string cut(32766, u'y');
  cut += u"\U0001F600";
  EXPECT_EQ(WideToUtf8(cut.data(), cut.size()), "");
}

}  // namespace
}  // namespace orvella::desktop::host
