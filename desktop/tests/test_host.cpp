// The window host on test seams, for the tests that start the shell as a program of its own (the
// single instance): RunHost as in the real host, with a platform environment read from the JSON
// file named by ORVELLA_DESKTOP_TEST_ENV:
//   {"program": ..., "temp": ..., "prefs": <ini file>, "opened": <file the opened URLs are
//    appended to>, "vars": {...}, "ports": {"api": ..., "go2rtc": ..., "singleInstance": ...}}
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "desktop/app/shell_app.h"

namespace {

class FilePlatform : public orvella::desktop::PlatformEnv {
 public:
  explicit FilePlatform(const QJsonObject& c)
      : c_(c), prefs_(c.value("prefs").toString(), QSettings::IniFormat) {
    const QJsonObject p = c.value("ports").toObject();
    auto port = [&](const char* k, int& v) {
      if (p.contains(QLatin1String(k))) v = p.value(QLatin1String(k)).toInt();
    };
    port("api", addresses_.api);
    port("go2rtc", addresses_.go2rtc);
    port("postgres", addresses_.postgres);
    port("redis", addresses_.redis);
    port("minio", addresses_.minio);
    port("minioConsole", addresses_.minioConsole);
    port("rtsp", addresses_.go2rtcRtsp);
    port("webrtc", addresses_.go2rtcWebrtc);
    port("singleInstance", addresses_.singleInstance);
  }
  QString env(const QString& name) const override {
    return c_.value("vars").toObject().value(name).toString();
  }
  QString programPath() const override { return c_.value("program").toString(); }
  QString tempDir() const override { return c_.value("temp").toString(); }
  QSettings& preferences() override { return prefs_; }
  bool openUrl(const QUrl& url) override {
    QFile f(c_.value("opened").toString());
    if (f.open(QIODevice::Append)) f.write(url.toString().toUtf8() + "\n");
    return true;
  }
  void watchConnectivity() override {}

 private:
  QJsonObject c_;
  QSettings prefs_;
};

}  // namespace

int main(int argc, char** argv) {
  QFile f(qEnvironmentVariable("ORVELLA_DESKTOP_TEST_ENV"));
  if (!f.open(QIODevice::ReadOnly)) {
    std::fputs("test host: ORVELLA_DESKTOP_TEST_ENV names no readable file\n", stderr);
    return 2;
  }
  const QJsonObject config = QJsonDocument::fromJson(f.readAll()).object();
  QApplication app(argc, argv);
  orvella::desktop::ShellSeams seams{std::make_unique<FilePlatform>(config),
                                     std::make_unique<orvella::desktop::ProcessRunner>(),
                                     std::make_unique<orvella::desktop::Clock>()};
  return orvella::desktop::RunHost(app, std::move(seams));
}
