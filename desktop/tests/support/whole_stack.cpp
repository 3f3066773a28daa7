#include "desktop/tests/support/whole_stack.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "platform/httpclient/httpclient.h"

namespace orvella::desktop::testing {
namespace {

void Link(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  if (::link(from.toUtf8().constData(), to.toUtf8().constData()) != 0) QFile::copy(from, to);
  QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void Copy(const QString& from, const QString& to, bool exec = false) {
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  QFile::copy(from, to);
  if (exec) QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

int XDo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(10000)) return -1;
  return p.exitCode();
}

WholeStack::WholeStack(ShellFixture& f, orvella::testing::TestServerOptions options) : f_(f) {
  options.start = false;
  server_ = std::make_unique<orvella::testing::TestServer>(options);
  const QString src = SourceRoot() + QStringLiteral("/deploy/local-school/");
  vendor = f.rt + QStringLiteral("/vendor");
  for (const char* s : {"native.ps1", "native.sh", "ensure-env.ps1", "ensure-env.sh"}) {
    Copy(src + QLatin1String(s), f.rt + u'/' + QLatin1String(s), true);
  }
  Link(QString::fromStdString(orvella::testing::ServerBinary()), vendor + QStringLiteral("/orvella-server.exe"));
  // The runtime's own interpreter runs the media stub and the local API's stand-in.
  Copy(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath(), vendor + QStringLiteral("/python3"), true);
  WriteFile(vendor + QStringLiteral("/go2rtc"),
            "#!" + vendor.toUtf8() + "/python3\n"
            "# The media server's API as the stack's tests need it: 200 on /api.\n"
            "import http.server, os\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "    def do_GET(self):\n"
            "        body = b'{}'\n"
            "        self.send_response(200 if self.path.startswith('/api') else 404)\n"
            "        self.send_header('Content-Length', str(len(body)))\n"
            "        self.end_headers()\n"
            "        self.wfile.write(body)\n"
            "    def log_message(self, *a): pass\n"
            "http.server.ThreadingHTTPServer(('127.0.0.1', int(os.environ['ORVELLA_MEDIA_PORT'])), H).serve_forever()\n");
  QFile(vendor + QStringLiteral("/go2rtc")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  f.env().addr.api = server_->Port();
  const StackAddresses& a = f.addr();
  const QString env = QStringLiteral(
                          "ORVELLA_API_PORT=%1\nORVELLA_PG_PORT=%2\nORVELLA_REDIS_PORT=%3\nORVELLA_S3_PORT=%4\n"
                          "ORVELLA_S3_CONSOLE_PORT=%5\nORVELLA_MEDIA_PORT=%6\nORVELLA_RTSP_PORT=%7\n"
                          "ORVELLA_WEBRTC_PORT=%8\nORVELLA_SERVER_CONFIG=%9\n")
                          .arg(server_->Port())
                          .arg(a.postgres)
                          .arg(a.redis)
                          .arg(a.minio)
                          .arg(a.minioConsole)
                          .arg(a.go2rtc)
                          .arg(a.go2rtcRtsp)
                          .arg(a.go2rtcWebrtc)
                          .arg(QString::fromStdString(server_->ConfigPath())) +
                      QStringLiteral("ORVELLA_TEST_S3_ACCESS_KEY=%1\nORVELLA_TEST_S3_SECRET_KEY=%2\n")
                          .arg(qEnvironmentVariable("ORVELLA_TEST_S3_ACCESS_KEY", QStringLiteral("S3RVER")),
                               qEnvironmentVariable("ORVELLA_TEST_S3_SECRET_KEY", QStringLiteral("S3RVER")));
  WriteFile(f.data + QStringLiteral("/.env"), env.toUtf8());
}

WholeStack::~WholeStack() {
  Script(QStringLiteral("stop"));
  if (leftover_.state() != QProcess::NotRunning) {
    leftover_.kill();
    leftover_.waitForFinished(5000);
  }
}

void WholeStack::HoldApiPort() {
  leftover_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  leftover_.start(vendor + QStringLiteral("/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import http.server, sys\n"
                                  "class H(http.server.BaseHTTPRequestHandler):\n"
                                  "    def do_GET(self):\n"
                                  "        body = b'{\"error\":\"backend unavailable\"}'\n"
                                  "        self.send_response(502)\n"
                                  "        self.send_header('Content-Length', str(len(body)))\n"
                                  "        self.end_headers()\n"
                                  "        self.wfile.write(body)\n"
                                  "    do_POST = do_PUT = do_GET\n"
                                  "    def log_message(self, *a): pass\n"
                                  "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n"),
                   QString::number(server_->Port())});
  leftover_.waitForStarted(10000);
  // Started by an earlier run of this runtime: its process ID is in the data folder's run/.
  QDir().mkpath(f_.data + QStringLiteral("/run"));
  WriteFile(f_.data + QStringLiteral("/run/leftover.pid"), QByteArray::number(leftover_.processId()));
  RunUntil([&] {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(server_->Port())});
    ss.waitForFinished(5000);
    return !ss.readAllStandardOutput().trimmed().isEmpty();
  }, 10000);
}

int WholeStack::Script(const QString& verb) {
  QProcess p;
  p.start(QStringLiteral("bash"), {f_.rt + QStringLiteral("/native.sh"), verb, QStringLiteral("-DataDir"), f_.data});
  if (!p.waitForFinished(120000)) return -1;
  return p.exitCode();
}

bool WholeStack::Healthy() {
  try {
    httpclient::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/health";
    r.timeout = std::chrono::seconds(3);
    return httpclient::Do(r).status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvella::desktop::testing
