// The shell's runtime folder around a real orvella-server for the whole-window tests: the
// deploy/local-school scripts (their bash twins run through the powershell stand-in), the server
// program linked into vendor, a media-API stub, the data folder's .env on the suite's services,
// and the loopback local API's stand-in (fake_local_api.py) in front of the server on the shell's
// API port. The stand-in and the media stub run from vendor, so they count as the runtime's own
// programs.
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

#include "desktop/tests/support/shell_fixture.h"
#include "tests/harness/testserver.h"

namespace orvella::desktop::testing {

class WholeStack {
 public:
  // Writes the runtime for `f` (its ports table gets the stand-in's API port and the media
  // port); the server's database and configuration are made, the server is not started.
  explicit WholeStack(ShellFixture& f, orvella::testing::TestServerOptions options = {});
  ~WholeStack();

  orvella::testing::TestServer& server() { return *server_; }
  // The server's own port (behind the stand-in).
  int backendPort() const { return server_->Port(); }
  // The stand-in's recorded upper link (JSON).
  QByteArray linkState() const;
  // Runs the stack script's verb directly (test set-up and clean-up).
  int Script(const QString& verb);
  // Whether the server answers /health itself.
  bool Healthy();

  QString vendor;

 private:
  ShellFixture& f_;
  std::unique_ptr<orvella::testing::TestServer> server_;
  QProcess front_;
  QString state_;
};

// Runs xdotool with the arguments; its exit code.
int XDo(const QStringList& args);

}  // namespace orvella::desktop::testing
