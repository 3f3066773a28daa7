// The shell's runtime folder around a real orvella-server for the whole-window tests: the
// deploy/local-school scripts (their bash twins run through the powershell stand-in), the server
// program linked into vendor, a media-API stub and the data folder's .env on the suite's
// services. The shell's API port is the server's own: the shell reads the server's loopback local
// API (/api/v1/local) itself. The media stub runs from vendor, so it counts as one of the
// runtime's own programs.
//
// With OwnServices the runtime brings its database, cache and object store itself, as an
// installed one does: vendor/pgsql (this machine's PostgreSQL, run as the user postgres where the
// tests run as root), vendor/redis and vendor/minio (the tests' verifying S3 front on the suite's
// store, slow to listen as minio is on a first boot), on the shell's own ports, with the server's
// configuration in the data folder naming the role "school_op" and the database "school_local".
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

#include "desktop/tests/support/shell_fixture.h"
#include "tests/harness/testserver.h"

namespace orvella::desktop::testing {

struct OwnServices {};

class WholeStack {
 public:
  // Writes the runtime for `f` (its ports table gets the server's port as the API port); the
  // server's database and configuration are made, the server is not started.
  explicit WholeStack(ShellFixture& f, orvella::testing::TestServerOptions options = {});
  // Writes the runtime for `f` with its own services on `f`'s ports; nothing is started.
  WholeStack(ShellFixture& f, OwnServices);
  ~WholeStack();

  orvella::testing::TestServer& server() { return *server_; }
  // A program of the runtime (vendor's interpreter) left on the API port by an earlier run,
  // answering every request 502, its process ID in the data folder's run/ (so the stack
  // script's stop ends it).
  void HoldApiPort();
  // Runs the stack script's verb directly (test set-up and clean-up).
  int Script(const QString& verb);
  // Whether the server answers /health itself.
  bool Healthy();

  QString vendor;

 private:
  // The scripts, the server program, the runtime's interpreter and the media stub.
  void WriteVendor();

  ShellFixture& f_;
  int apiPort_ = 0;
  std::unique_ptr<orvella::testing::TestServer> server_;
  QProcess leftover_;
};

// Runs xdotool with the arguments; its exit code.
int XDo(const QStringList& args);

}  // namespace orvella::desktop::testing
