// The shell's end: the window and its page go, then the steps still under way are cancelled
// while the services they use live.
#include <gtest/gtest.h>

#include <QPointer>

#include "desktop/app/shell_app.h"
#include "desktop/app/ui/home_page.h"
#include "desktop/app/ui/host_window.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop {
namespace {

using testing::RunUntil;
using testing::WriteFile;

TEST(ShellEnd, AProbeWaitingOnAPortIsCancelledBeforeTheServicesGo) {
  auto platform = std::make_unique<testing::TestPlatform>();
  const QString rt = platform->root() + QStringLiteral("/runtime");
  QSettings& prefs = platform->preferences();
  prefs.setValue(QStringLiteral("orvella_school_runtime_dir"), rt);
  prefs.setValue(QStringLiteral("orvella_school_data_dir"),
                 platform->root() + QStringLiteral("/data"));
  prefs.setValue(QStringLiteral("cloud_channel_base"), QStringLiteral("http://127.0.0.1:9"));
  WriteFile(rt + QStringLiteral("/vendor/orvella-server.exe"), "");
  WriteFile(rt + QStringLiteral("/native.ps1"), "");
  WriteFile(rt + QStringLiteral("/native.sh"), "echo '{}'\n");
  auto* window = new ui::HostWindow;
  const QPointer<ui::HostWindow> alive(window);
  ShellSeams seams{std::move(platform), std::make_unique<testing::RecordingRunner>(),
                   std::make_unique<Clock>()};
  ShellApp shell(std::move(seams), window);
  const Task<> entry = shell.main();
  ASSERT_TRUE(RunUntil(
      [&] { return entry.done() && shell.home() && shell.home()->bootstrapTask().done(); }));
  // A light refresh: its probe waits for the answer of the first port of the stack.
  const Task<> refresh = shell.home()->refresh(true);
  ASSERT_FALSE(refresh.done());
  ASSERT_GE(RunningTaskCount(), 3u);  // the refresh, the probe, the port check

  shell.end();
  EXPECT_FALSE(alive);
  EXPECT_EQ(RunningTaskCount(), 0u);
  EXPECT_FALSE(refresh.done());
  // The port's answer, when it comes, wakes nothing.
  testing::Flush();
  EXPECT_FALSE(refresh.done());
}

}  // namespace
}  // namespace orvella::desktop
