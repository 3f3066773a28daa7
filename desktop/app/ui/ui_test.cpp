// The shell's screens offscreen on test seams: the frame, the panels, the dialogs and the bars,
// each saved as a picture under <build>/desktop-shots for review.
#include <gtest/gtest.h>

#include <QTest>

#include "desktop/app/core/config.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_fixture.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;
using testing::ShellFixture;

TEST(ShellScreens, StoppedStackWithoutRuntime) {
  ShellFixture f;
  f.Start();
  ui::HomePage* page = f.page();
  ASSERT_TRUE(page->status().has_value());
  EXPECT_EQ(page->status()->state, RuntimeState::error);
  f.Settle(200);
  f.Shot(QStringLiteral("service_no_runtime"));
  EXPECT_TRUE(f.HasTextContaining(QStringLiteral("原生运行时未组装。开发态请在 deploy/local-school")));
}

}  // namespace
}  // namespace orvella::desktop
