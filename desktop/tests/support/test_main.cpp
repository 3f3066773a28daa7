// The main of the shell's test programs: one QApplication for all tests (offscreen unless the
// run gives a display), the stand-ins first on PATH, and a tag that marks every process this run
// starts (the taskkill stand-in ends only those).
#include <gtest/gtest.h>

#include <QApplication>
#include <QUuid>

#include "desktop/tests/support/shell_test_env.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", orvella::desktop::testing::StandinsDir().toUtf8() + ":" + path);
  qputenv("ORVELLA_TEST_KILL_TAG", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
  QApplication app(argc, argv);
  // A window the shell destroys must not end the test program.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
