// The update service against a cloud fake that answers the update endpoint and serves an
// installer with HEAD, ranges (206), a 200 to a range or 416.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrlQuery>

#include "desktop/app/core/config.h"
#include "desktop/app/services/update_service.h"
#include "desktop/shell_core/errors.h"
#include "desktop/tests/support/fake_http.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop {
namespace {

using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::RunUntil;

TEST(UpdateVersions, CompareOfferAndForce) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"1.10", "1.9", 1},         {"2", "2.0.0", 0},   {"v1.2", "1.2.0", 0},
      {"1.2.3-beta", "1.2.3", 0}, {"1.rc1", "1.0", 0}, {"5.0.57", "5.0.58", -1},
      {"V3", "2.9.9", 1},
  };
  for (const auto& [a, b, want] : cases) {
    EXPECT_EQ(UpdateService::compareSemver(QString::fromUtf8(a), QString::fromUtf8(b)), want)
        << a << " " << b;
  }
  AppConfig::resolveVersion();
  auto info = [](const char* json) {
    return AppUpdateInfo::fromJson(QJsonDocument::fromJson(json).object());
  };
  AppUpdateInfo i =
      info(R"({"update_available": "true", "latest": "9.0", "url": "/x.exe", "sha256": "  ABC "})");
  EXPECT_FALSE(i.updateAvailable);
  EXPECT_EQ(i.sha256.value_or(QString()), QStringLiteral("abc"));
  EXPECT_FALSE(info(R"({"sha256": "  "})").sha256.has_value());
  EXPECT_TRUE(info(R"({"current": "1.0", "min_supported": "1.1"})").isForced());
  EXPECT_FALSE(info(R"({"current": "1.0", "min_supported": "  "})").isForced());
  EXPECT_TRUE(info(R"({"force": true})").isForced());

  Clock clock;
  testing::TestShell shell(clock);
  UpdateService svc(shell.ctx);
  AppUpdateInfo offer = info(R"({"update_available": true, "latest": "9.0", "url": "/x.exe"})");
  EXPECT_TRUE(svc.shouldPrompt(offer));
  svc.skipVersion(QStringLiteral("9.0"));
  EXPECT_FALSE(svc.shouldPrompt(offer));
  offer.force = true;
  EXPECT_TRUE(svc.shouldPrompt(offer));
  offer.force = false;
  offer.latest = QStringLiteral("9.1");
  EXPECT_TRUE(svc.shouldPrompt(offer));
  offer.url.clear();
  EXPECT_FALSE(svc.shouldPrompt(offer));
}

TEST(UpdateVersions, AddressesAndFileNames) {
  Clock clock;
  testing::TestShell shell(clock);
  UpdateService svc(shell.ctx);
  ASSERT_TRUE(shell.cloud.setBase(QStringLiteral("https://cloud.example.com/base/")));
  EXPECT_EQ(svc.resolveDownloadUri(QStringLiteral("/f/a.exe")).toString(),
            QStringLiteral("https://cloud.example.com/base/f/a.exe"));
  EXPECT_EQ(svc.resolveDownloadUri(QStringLiteral("f/a.exe")).toString(),
            QStringLiteral("https://cloud.example.com/base/f/a.exe"));
  EXPECT_EQ(svc.resolveDownloadUri(QStringLiteral(" http://127.0.0.1:9/x.exe ")).toString(),
            QStringLiteral("http://127.0.0.1:9/x.exe"));
  EXPECT_TRUE(UpdateService::allowedAddress(QUrl(QStringLiteral("https://cloud.example.com/x"))));
  EXPECT_TRUE(UpdateService::allowedAddress(QUrl(QStringLiteral("http://localhost:3000/x"))));
  EXPECT_TRUE(UpdateService::allowedAddress(QUrl(QStringLiteral("http://127.0.0.2/x"))));
  EXPECT_FALSE(UpdateService::allowedAddress(QUrl(QStringLiteral("http://cloud.example.com/x"))));
  EXPECT_FALSE(UpdateService::allowedAddress(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));

  AppUpdateInfo i;
  i.latest = QStringLiteral("5.1");
  i.url = QStringLiteral("/downloads/");
  EXPECT_EQ(QFileInfo(svc.destFile(i)).fileName(), QStringLiteral("5.1_orvella-school-update.exe"));
  i.latest = QStringLiteral("../../evil");
  i.url = QStringLiteral("/d/se%20tup;rm.exe");
  const QString dest = svc.destFile(i);
  EXPECT_EQ(QFileInfo(dest).fileName(), QStringLiteral("....evil_setuprm.exe"));
  EXPECT_EQ(QFileInfo(dest).absolutePath(), QFileInfo(svc.cacheDir()).absoluteFilePath());
}

// The cloud fake: the update endpoint's reply and one installer with a mode for ranged requests.
class CloudFake {
 public:
  enum class Ranges { honour, ignore, refuse };
  explicit CloudFake(const QString& installer)
      : file_(installer), server_([this](const FakeRequest& r) { return Answer(r); }) {}
  QString base() const { return server_.base(); }
  QList<FakeRequest> requests() const { return server_.requests(); }
  void set(Ranges r, QByteArray updateReply = {}) {
    QMutexLocker lock(&mu_);
    ranges_ = r;
    if (!updateReply.isEmpty()) update_ = updateReply;
  }
  int gets(const QByteArray& path) const {
    int n = 0;
    for (const auto& r : requests()) n += r.method == "GET" && r.path == path ? 1 : 0;
    return n;
  }

 private:
  FakeResponse Answer(const FakeRequest& r) {
    QMutexLocker lock(&mu_);
    if (r.path == "/api/v1/app/update")
      return FakeResponse{200, {{"Content-Type", "application/json"}}, update_};
    if (r.path != "/files/setup.exe") return FakeResponse{404, {}, "{}"};
    const qint64 size = QFileInfo(file_).size();
    FakeResponse resp{200, {}, {}, file_};
    const QByteArray range = r.headers.value("range");
    if (r.method == "GET" && range.startsWith("bytes=")) {
      const qint64 from = range.mid(6).split('-').value(0).toLongLong();
      if (ranges_ == Ranges::refuse)
        return FakeResponse{416, {{"Content-Range", "bytes */" + QByteArray::number(size)}}, {}};
      if (ranges_ == Ranges::honour) {
        resp.status = 206;
        resp.fileOffset = from;
        resp.headers << qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(from) +
                                                                   "-" +
                                                                   QByteArray::number(size - 1) +
                                                                   "/" + QByteArray::number(size));
      }
    }
    return resp;
  }

  QString file_;
  mutable QMutex mu_;
  Ranges ranges_ = Ranges::honour;
  QByteArray update_ = R"({"ok": false})";
  FakeHttpServer server_;
};

class UpdateDownload : public ::testing::Test {
 protected:
  UpdateDownload() : shell(clock) {
    QByteArray bytes;
    for (int64_t i = 0; i < 300000; ++i) bytes.append(static_cast<char>((i * 7919) % 251));
    installer = shell.platform.root() + QStringLiteral("/installer.bin");
    testing::WriteFile(installer, bytes);
    sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    content = bytes;
    cloud = std::make_unique<CloudFake>(installer);
    shell.cloud.setBase(cloud->base());
    info.updateAvailable = true;
    info.latest = QStringLiteral("5.1.0");
    info.url = QStringLiteral("/files/setup.exe");
    info.sha256 = sha;
  }
  // The download's file, or the failure's text.
  std::pair<QString, QString> Download(UpdateService& svc,
                                       QList<std::pair<qint64, qint64>>* progress = nullptr) {
    auto t = svc.downloadInstaller(info, [progress](qint64 a, qint64 b) {
      if (progress) progress->append({a, b});
    });
    EXPECT_TRUE(RunUntil([&] { return t.done(); }));
    if (t.failed()) return {QString(), ErrorText(t.error())};
    return {t.result(), QString()};
  }
  QString Dest(UpdateService& svc) { return svc.destFile(info); }

  Clock clock;
  testing::TestShell shell;
  QString installer;
  QString sha;
  QByteArray content;
  std::unique_ptr<CloudFake> cloud;
  AppUpdateInfo info;
};

TEST_F(UpdateDownload, DownloadsVerifiesRecordsAndReusesTheCache) {
  UpdateService svc(shell.ctx);
  QList<std::pair<qint64, qint64>> progress;
  const auto [file, err] = Download(svc, &progress);
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  EXPECT_EQ(testing::ReadFile(file), content);
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last(), std::make_pair(qint64{300000}, qint64{300000}));
  const QString meta =
      shell.platform.preferences().value(QLatin1String(UpdateService::kCacheMetaPref)).toString();
  EXPECT_TRUE(meta.startsWith(
      QStringLiteral("{\"version\":\"5.1.0\",\"url\":\"/files/setup.exe\",\"sha256\":\"") + sha +
      QStringLiteral("\",\"path\":")));
  EXPECT_TRUE(meta.endsWith(QStringLiteral(",\"size\":300000}")));
  const int before = cloud->requests().size();
  progress.clear();
  EXPECT_EQ(Download(svc, &progress).first, file);
  EXPECT_EQ(cloud->requests().size(), before);  // the cache answered
  EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{1, 1}}));
  // Another address of the same version is not the cached installer.
  info.url = QStringLiteral("/files/setup.exe?mirror=2");
  Download(svc);
  EXPECT_GT(cloud->requests().size(), before);
}

TEST_F(UpdateDownload, ResumesAPartialFileWithARange) {
  UpdateService svc(shell.ctx);
  testing::WriteFile(Dest(svc), content.left(120000));
  const auto [file, err] = Download(svc);
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  EXPECT_EQ(testing::ReadFile(file), content);
  const auto reqs = cloud->requests();
  ASSERT_GE(reqs.size(), 2);
  EXPECT_EQ(reqs[reqs.size() - 2].method, QByteArray("HEAD"));
  EXPECT_EQ(reqs.last().headers.value("range"), QByteArray("bytes=120000-"));
}

TEST_F(UpdateDownload, ARefusedOrIgnoredRangeOrAnOverlongPartialStartsOver) {
  UpdateService svc(shell.ctx);
  for (CloudFake::Ranges mode : {CloudFake::Ranges::refuse, CloudFake::Ranges::ignore}) {
    cloud->set(mode);
    testing::WriteFile(Dest(svc), QByteArray(1000, 'x'));  // not a part of this installer
    shell.platform.preferences().remove(QLatin1String(UpdateService::kCacheMetaPref));
    const auto [file, err] = Download(svc);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(testing::ReadFile(file), content);
  }
  const auto reqs = cloud->requests();
  // refuse: GET with a range answered 416, then a GET without one.
  EXPECT_EQ(reqs[1].headers.value("range"), QByteArray("bytes=1000-"));
  EXPECT_FALSE(reqs[2].headers.contains("range"));
  cloud->set(CloudFake::Ranges::honour);
  testing::WriteFile(Dest(svc), content + QByteArray(10, 'x'));
  shell.platform.preferences().remove(QLatin1String(UpdateService::kCacheMetaPref));
  const auto [file, err] = Download(svc);
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  EXPECT_EQ(testing::ReadFile(file), content);
  EXPECT_FALSE(cloud->requests().last().headers.contains("range"));
}

TEST_F(UpdateDownload, NoDigestOrAWrongOneOrAPlainAddressIsRefused) {
  UpdateService svc(shell.ctx);
  info.sha256.reset();
  EXPECT_EQ(Download(svc).second, QStringLiteral("Bad state: sha256_missing"));
  EXPECT_TRUE(cloud->requests().isEmpty());
  info.sha256 = QString(64, u'0');
  EXPECT_EQ(Download(svc).second, QStringLiteral("Bad state: sha256_mismatch"));
  EXPECT_FALSE(QFileInfo::exists(Dest(svc)));
  info.sha256 = sha;
  info.url = QStringLiteral("http://cloud.example.com/files/setup.exe");
  EXPECT_TRUE(Download(svc).second.contains(QStringLiteral("https")));
}

TEST_F(UpdateDownload, CheckAsksTheCloudAndReadsItsOffer) {
  UpdateService svc(shell.ctx);
  AppConfig::resolveVersion();
  auto check = [&] {
    auto t = svc.checkForUpdate();
    EXPECT_TRUE(RunUntil([&] { return t.done(); }));
    return t.result();
  };
  EXPECT_FALSE(check().has_value());  // "ok": false
  const FakeRequest r = cloud->requests().last();
  const QUrlQuery q(QString::fromUtf8(r.target.mid(r.target.indexOf('?') + 1)));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("product")), QStringLiteral("orvella-school"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
  EXPECT_EQ(q.queryItemValue(QStringLiteral("current")), AppConfig::appVersion());
  EXPECT_EQ(r.headers.value("accept"), QByteArray("application/json"));
  cloud->set(CloudFake::Ranges::honour,
             R"({"update_available": true, "latest": "9.9", "url": "/files/setup.exe"})");
  const auto offer = check();
  ASSERT_TRUE(offer.has_value());
  EXPECT_TRUE(offer->updateAvailable);
  EXPECT_EQ(offer->latest, QStringLiteral("9.9"));
  // A plain-HTTP cloud that is not this machine is never asked.
  shell.cloud.setBase(QStringLiteral("http://cloud.example.com"));
  const int before = cloud->requests().size();
  EXPECT_FALSE(check().has_value());
  EXPECT_EQ(cloud->requests().size(), before);
}

TEST_F(UpdateDownload, PrefetchJoinsTheSameDownloadAndTheDialogWaitsForIt) {
  UpdateService svc(shell.ctx);
  QList<double> published;
  QObject::connect(&svc, &UpdateService::prefetchProgressChanged,
                   [&](double f) { published << f; });
  auto a = svc.prefetch(info);
  auto b = svc.prefetch(info);
  QList<std::pair<qint64, qint64>> progress;
  auto c = svc.downloadInstaller(info, [&](qint64 x, qint64 y) { progress.append({x, y}); });
  ASSERT_TRUE(RunUntil([&] { return a.done() && b.done() && c.done(); }));
  EXPECT_EQ(a.result().value_or(QString()), Dest(svc));
  EXPECT_EQ(b.result(), a.result());
  EXPECT_EQ(c.result(), Dest(svc));
  EXPECT_EQ(cloud->gets("/files/setup.exe"), 1);
  EXPECT_EQ(published.value(0), -1.0);
  EXPECT_EQ(published.last(), 1.0);
  EXPECT_EQ(progress.last(), std::make_pair(qint64{1}, qint64{1}));
}

TEST_F(UpdateDownload, HandOverStartsTheInstallerDetachedAndEnds) {
  UpdateService svc(shell.ctx);
  const QString file = Download(svc).first;
  ASSERT_FALSE(file.isEmpty());
  auto t = svc.installAndRestart(file);
  ASSERT_TRUE(RunUntil([&] { return t.done(); }));
  t.result();
  ASSERT_EQ(shell.runner.detached.size(), 1);
  EXPECT_EQ(shell.runner.detached[0].first, file);
  EXPECT_EQ(shell.runner.detached[0].second,
            (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                         "/FORCECLOSEAPPLICATIONS", "/MERGETASKS=!autostart"}));
  EXPECT_EQ(shell.platform.exits, (QList<int>{0}));
  // Any other file goes to the platform's file opener; one outside the cache is refused.
  const QString msi = svc.cacheDir() + QStringLiteral("/5.1_setup.msi");
  testing::WriteFile(msi, "msi");
  auto m = svc.installAndRestart(msi);
  ASSERT_TRUE(RunUntil([&] { return m.done(); }));
  EXPECT_EQ(shell.platform.opened.value(0), QUrl::fromLocalFile(msi));
  auto outside = svc.installAndRestart(installer);
  ASSERT_TRUE(RunUntil([&] { return outside.done(); }));
  EXPECT_TRUE(outside.failed());
  EXPECT_EQ(shell.runner.detached.size(), 1);
}

}  // namespace
}  // namespace orvella::desktop
