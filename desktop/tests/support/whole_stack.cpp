#include "desktop/tests/support/whole_stack.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <unistd.h>

#include "platform/httpclient/httpclient.h"
#include "tests/harness/testdb.h"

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

QString Hex(int bytes) {
  QByteArray b(bytes, '\0');
  for (char& c : b) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return QString::fromLatin1(b.toHex());
}

// This machine's PostgreSQL programs (the newest version Debian installed).
QString PostgresBin() {
  QStringList versions =
      QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(versions.begin(), versions.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  return versions.isEmpty()
             ? QString()
             : QStringLiteral("/usr/lib/postgresql/") + versions.last() + QStringLiteral("/bin");
}

// PostgreSQL refuses to run as root, as the tests do here: its server programs in vendor run as
// the user postgres then, given the folders and files they are named to write.
const char kPostgresAsItsUser[] =
    "#!/usr/bin/env bash\n"
    "real=\"$(cd \"$(dirname \"$0\")/../real\" && pwd)/$(basename \"$0\")\"\n"
    "if [ \"$(id -u)\" != 0 ]; then exec \"$real\" \"$@\"; fi\n"
    "reach() { local d=\"$1\"; while [ -n \"$d\" ] && [ \"$d\" != / ]; do chmod o+x \"$d\"; "
    "d=\"$(dirname \"$d\")\"; done; }\n"
    "reach \"$(dirname \"$real\")\"\n"
    "prev=\"\"\n"
    "for a in \"$@\"; do\n"
    "  case \"$prev\" in\n"
    "    -D) mkdir -p \"$a\" && chown -R postgres \"$a\" && reach \"$(dirname \"$a\")\" ;;\n"
    "    -l) touch \"$a\" && chown postgres \"$a\" && reach \"$(dirname \"$a\")\" ;;\n"
    "  esac\n"
    "  case \"$a\" in --pwfile=*) chown postgres \"${a#--pwfile=}\" && reach \"$(dirname "
    "\"${a#--pwfile=}\")\" ;; esac\n"
    "  prev=\"$a\"\n"
    "done\n"
    "cd / && exec runuser -u postgres -- \"$real\" \"$@\"\n";

// The stack's ports as the data folder's .env names them.
QString EnvPorts(const StackAddresses& a, int api) {
  return QStringLiteral(
             "ORVELLA_API_PORT=%1\nORVELLA_PG_PORT=%2\nORVELLA_REDIS_PORT=%3\nORVELLA_S3_PORT=%4\n"
             "ORVELLA_S3_CONSOLE_PORT=%5\nORVELLA_MEDIA_PORT=%6\nORVELLA_RTSP_PORT=%7\nORVELLA_"
             "WEBRTC_PORT=%8\n")
      .arg(api)
      .arg(a.postgres)
      .arg(a.redis)
      .arg(a.minio)
      .arg(a.minioConsole)
      .arg(a.go2rtc)
      .arg(a.go2rtcRtsp)
      .arg(a.go2rtcWebrtc);
}

}  // namespace

int XDo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(60000)) return -1;
  return p.exitCode();
}

void WholeStack::WriteVendor() {
  ShellFixture& f = f_;
  const QString src = SourceRoot() + QStringLiteral("/deploy/local-school/");
  vendor = f.rt + QStringLiteral("/vendor");
  for (const char* s : {"native.ps1", "native.sh", "ensure-env.ps1", "ensure-env.sh"}) {
    Copy(src + QLatin1String(s), f.rt + u'/' + QLatin1String(s), true);
  }
  Link(QString::fromStdString(orvella::testing::ServerBinary()),
       vendor + QStringLiteral("/orvella-server.exe"));
  // The runtime's own interpreter runs the media stub and the local API's stand-in.
  Copy(QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath(),
       vendor + QStringLiteral("/python3"), true);
  WriteFile(vendor + QStringLiteral("/go2rtc"),
            "#!" + vendor.toUtf8() +
                "/python3\n"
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
                "http.server.ThreadingHTTPServer(('127.0.0.1', "
                "int(os.environ['ORVELLA_MEDIA_PORT'])), H).serve_forever()\n");
  QFile(vendor + QStringLiteral("/go2rtc"))
      .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

WholeStack::WholeStack(ShellFixture& f, orvella::testing::TestServerOptions options) : f_(f) {
  options.start = false;
  server_ = std::make_unique<orvella::testing::TestServer>(options);
  WriteVendor();
  apiPort_ = server_->Port();
  f.env().addr.api = server_->Port();
  const QString env =
      EnvPorts(f.addr(), server_->Port()) +
      QStringLiteral("ORVELLA_SERVER_CONFIG=%1\n")
          .arg(QString::fromStdString(server_->ConfigPath())) +
      QStringLiteral("ORVELLA_TEST_S3_ACCESS_KEY=%1\nORVELLA_TEST_S3_SECRET_KEY=%2\n")
          .arg(qEnvironmentVariable("ORVELLA_TEST_S3_ACCESS_KEY", QStringLiteral("S3RVER")),
               qEnvironmentVariable("ORVELLA_TEST_S3_SECRET_KEY", QStringLiteral("S3RVER")));
  WriteFile(f.data + QStringLiteral("/.env"), env.toUtf8());
}

WholeStack::WholeStack(ShellFixture& f, OwnServices) : f_(f) {
  WriteVendor();
  apiPort_ = f.addr().api;
  const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther;
  auto copy = [&](const QString& from, const QString& to) {
    Copy(QFileInfo(from).canonicalFilePath(), to);
    QFile(to).setPermissions(exec);
  };
  const QString pg = PostgresBin();
  for (const char* p : {"postgres", "initdb", "pg_ctl"}) {
    copy(pg + u'/' + QLatin1String(p), vendor + QStringLiteral("/pgsql/real/") + QLatin1String(p));
    WriteFile(vendor + QStringLiteral("/pgsql/bin/") + QLatin1String(p), kPostgresAsItsUser);
    QFile(vendor + QStringLiteral("/pgsql/bin/") + QLatin1String(p)).setPermissions(exec);
  }
  for (const char* p : {"psql", "createdb"})
    copy(pg + u'/' + QLatin1String(p), vendor + QStringLiteral("/pgsql/bin/") + QLatin1String(p));
  copy(QStringLiteral("/usr/bin/redis-server"), vendor + QStringLiteral("/redis/redis-server"));
  // The object store: minio's command line and keys, served by the verifying S3 front of the
  // tests on the suite's store, after a moment's start-up.
  Copy(SourceRoot() + QStringLiteral("/scripts/s3proxy.py"),
       vendor + QStringLiteral("/s3proxy.py"));
  WriteFile(vendor + QStringLiteral("/minio"),
            "#!" + vendor.toUtf8() +
                "/python3\n"
                "import os, sys, time\n"
                "args = sys.argv[1:]\n"
                "assert args[0] == 'server'\n"
                "os.environ['ORVELLA_S3_ACCESS_KEY'] = os.environ['MINIO_ROOT_USER']\n"
                "os.environ['ORVELLA_S3_SECRET_KEY'] = os.environ['MINIO_ROOT_PASSWORD']\n"
                "time.sleep(1.5)\n"
                "os.execv(sys.executable, [sys.executable, os.path.join(os.path.dirname(__file__), "
                "'s3proxy.py'),\n"
                "         '--listen', args[args.index('--address') + 1], '--upstream', '" +
                qEnvironmentVariable("ORVELLA_TEST_S3_UPSTREAM", QStringLiteral("127.0.0.1:19010"))
                    .toUtf8() +
                "', '--workers', '1'])\n");
  QFile(vendor + QStringLiteral("/minio")).setPermissions(exec);
  const StackAddresses& a = f.addr();
  const QString config = f.data + QStringLiteral("/config.yaml");
  const QString bucket = QStringLiteral("own") + Hex(4);
  WriteFile(
      config,
      QStringLiteral(
          "mode: \"school\"\n"
          "server:\n  addr: \"127.0.0.1:%1\"\n"
          "postgres:\n  url: "
          "\"postgres://school_op:${ORVELLA_PG_PASSWORD}@127.0.0.1:%2/"
          "school_local?sslmode=disable\"\n"
          "redis:\n  addr: \"127.0.0.1:%3\"\n"
          "minio:\n  endpoint: \"127.0.0.1:%4\"\n"
          "  access_key: \"${ORVELLA_S3_ACCESS_KEY}\"\n  secret_key: \"${ORVELLA_S3_SECRET_KEY}\"\n"
          "  buckets: [\"%5-videos\", \"%5-uploads\"]\n"
          "migrations:\n  dir: \"%6\"\n"
          "auth:\n  jwt_secret: \"${ORVELLA_JWT_SECRET}\"\n")
          .arg(a.api)
          .arg(a.postgres)
          .arg(a.redis)
          .arg(a.minio)
          .arg(bucket, QString::fromStdString(orvella::testing::TestDatabase::MigrationsDir()))
          .toUtf8());
  WriteFile(
      f.data + QStringLiteral("/.env"),
      EnvPorts(a, a.api).toUtf8() +
          // The key pair is the suite's store's own.
          QStringLiteral(
              "ORVELLA_PG_PASSWORD=%1\nORVELLA_S3_ACCESS_KEY=%2\nORVELLA_S3_SECRET_KEY=%3\n"
              "ORVELLA_JWT_SECRET=%4\nORVELLA_SERVER_CONFIG=%5\n")
              .arg(Hex(12),
                   qEnvironmentVariable("ORVELLA_TEST_S3_ACCESS_KEY", QStringLiteral("S3RVER")),
                   qEnvironmentVariable("ORVELLA_TEST_S3_SECRET_KEY", QStringLiteral("S3RVER")),
                   Hex(32), config)
              .toUtf8());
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
  leftover_.start(
      vendor + QStringLiteral("/python3"),
      {QStringLiteral("-c"),
       QStringLiteral(
           "import http.server, sys\n"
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
  leftover_.waitForStarted(60000);
  // Started by an earlier run of this runtime: its process ID is in the data folder's run/.
  QDir().mkpath(f_.data + QStringLiteral("/run"));
  WriteFile(f_.data + QStringLiteral("/run/leftover.pid"),
            QByteArray::number(leftover_.processId()));
  RunUntil([&] {
    QProcess ss;
    ss.start(QStringLiteral("ss"),
             {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(server_->Port())});
    ss.waitForFinished(60000);
    return !ss.readAllStandardOutput().trimmed().isEmpty();
  });
}

int WholeStack::Script(const QString& verb) {
  QProcess p;
  p.start(QStringLiteral("bash"),
          {f_.rt + QStringLiteral("/native.sh"), verb, QStringLiteral("-DataDir"), f_.data});
  if (!p.waitForFinished(120000)) return -1;
  return p.exitCode();
}

bool WholeStack::Healthy() {
  try {
    httpclient::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(apiPort_) + "/health";
    r.timeout = std::chrono::seconds(3);
    return httpclient::Do(r).status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvella::desktop::testing
