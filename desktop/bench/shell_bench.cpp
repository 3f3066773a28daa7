// The desktop shell's responsiveness: the UI thread's event loop is sampled every 10 ms while the
// shell does its heaviest routine work, and its longest gap must stay below 50 ms:
//   1. light refreshes of a stopped stack (TCP probes of the stack's ports and the two health
//      checks, all refused);
//   2. an update download of 200 MiB from a local cloud fake, followed by its SHA-256 check.
// In the same run the download must take at most twice as long as curl's from the same fake, and
// the SHA-256 at most 1.5 times sha256sum's on the same file. Prints a table; exit code 1 when a
// target is missed.
//
//   orvella_desktop_bench [--mib N]
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "desktop/app/services/runtime_service.h"
#include "desktop/app/services/update_service.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_test_env.h"

using namespace orvella::desktop;

namespace {

// The longest gap between the ticks of a 10 ms timer on the UI thread while it runs.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ > 0) worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void start() {
    worst_ = 0;
    last_ = 0;
    clock_.start();
    timer_.start(10);
  }
  double stop() {
    timer_.stop();
    return static_cast<double>(worst_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

double RunSeconds(const QString& program, const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(program, args);
  p.waitForFinished(600000);
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  int mib = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (QString::fromUtf8(argv[i]) == u"--mib") mib = QString::fromUtf8(argv[i + 1]).toInt();
  }
  Clock clock;
  testing::TestShell shell(clock);
  StallMeter meter;
  bool ok = true;
  std::printf("| figure | value | ceiling (same run) | target | result |\n|---|---|---|---|---|\n");

  // 1. Light refreshes of a stopped stack.
  {
    const QString rt = shell.platform.root() + QStringLiteral("/runtime");
    testing::WriteFile(rt + QStringLiteral("/vendor/orvella-server.exe"), "");
    testing::WriteFile(rt + QStringLiteral("/native.ps1"), "");
    shell.platform.preferences().setValue(QStringLiteral("orvella_school_runtime_dir"), rt);
    RuntimeService runtime(shell.ctx);
    // Refreshes one after another for at least two seconds (and at least 20 of them), so the
    // meter's ticks fall among them: a run shorter than one tick would measure nothing.
    meter.start();
    QElapsedTimer spent;
    spent.start();
    int refreshes = 0;
    while (refreshes < 20 || spent.elapsed() < 2000) {
      auto t = runtime.probe(true);
      testing::RunUntil([&] { return t.done(); }, 30000);
      ++refreshes;
    }
    const double stall = meter.stop();
    const bool pass = stall < 50.0;
    ok = ok && pass;
    std::printf(
        "| longest event-loop gap, %d light refreshes of a stopped stack over %.1f s | %.1f ms | — "
        "| < 50 ms | %s |\n",
        refreshes, spent.elapsed() / 1000.0, stall, pass ? "pass" : "FAIL");
  }

  // 2. The download and its digest.
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/installer.exe");
  {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 17) % 251);
    for (int i = 0; i < mib; ++i) {
      block[0] = static_cast<char>(i);
      f.write(block);
    }
  }
  QFile in(file);
  in.open(QIODevice::ReadOnly);
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&in);
  const QString sha = QString::fromLatin1(h.result().toHex());
  testing::FakeHttpServer cloud([file](const testing::FakeRequest&) {
    return testing::FakeResponse{200, {}, {}, file};
  });
  shell.cloud.setBase(cloud.base());
  UpdateService updates(shell.ctx);
  AppUpdateInfo info;
  info.updateAvailable = true;
  info.latest = QStringLiteral("9.9.9");
  info.url = QStringLiteral("/installer.exe");
  info.sha256 = sha;

  // curl writes its copy to a file in the same folder, as the shell does; the faster of two runs.
  const QString curlCopy = dir.path() + QStringLiteral("/curl-copy.exe");
  const QStringList curlArgs{QStringLiteral("-s"), QStringLiteral("-o"), curlCopy,
                             cloud.base() + QStringLiteral("/installer.exe")};
  double curlSeconds = RunSeconds(QStringLiteral("curl"), curlArgs);
  QFile::remove(curlCopy);
  QElapsedTimer t;
  double shellSeconds = 0;
  meter.start();
  t.start();
  // The transfer ends when the last byte is in the file; the digest check follows.
  auto download = updates.downloadInstaller(info, [&](qint64 received, qint64 total) {
    if (received == total) shellSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  });
  testing::RunUntil([&] { return download.done(); }, 600000);
  const double stall = meter.stop();
  if (download.failed()) {
    std::printf("download failed\n");
    return 1;
  }
  curlSeconds = std::min(curlSeconds, RunSeconds(QStringLiteral("curl"), curlArgs));
  QFile::remove(curlCopy);
  // The digest alone, as the shell runs it (off the UI thread), against sha256sum.
  meter.start();
  t.restart();
  auto digest = UpdateService::shaOk(download.result(), sha);
  testing::RunUntil([&] { return digest.done(); }, 600000);
  const double shaSeconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
  const double shaStall = meter.stop();
  const double sumSeconds = RunSeconds(QStringLiteral("sha256sum"), {download.result()});

  const bool stallPass = std::max(stall, shaStall) < 50.0;
  const bool downloadPass = shellSeconds <= 2.0 * curlSeconds;
  const bool shaPass = digest.result() && shaSeconds <= 1.5 * sumSeconds;
  ok = ok && stallPass && downloadPass && shaPass;
  std::printf(
      "| longest event-loop gap, %d MiB download with its SHA-256 | %.1f ms | — | < 50 ms | %s |\n",
      mib, std::max(stall, shaStall), stallPass ? "pass" : "FAIL");
  std::printf(
      "| download of %d MiB, shell ÷ curl from the same fake | %.2f s | %.2f s | ≤ 2× | %s (%.2f×) "
      "|\n",
      mib, shellSeconds, curlSeconds, downloadPass ? "pass" : "FAIL", shellSeconds / curlSeconds);
  std::printf("| SHA-256 of %d MiB, shell ÷ sha256sum | %.2f s | %.2f s | ≤ 1.5× | %s (%.2f×) |\n",
              mib, shaSeconds, sumSeconds, shaPass ? "pass" : "FAIL", shaSeconds / sumSeconds);
  return ok ? 0 : 1;
}
