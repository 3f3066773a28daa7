// The shell's folders, its cloud channel, the switch code and the lenient JSON reading.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>

#include "desktop/app/core/cloud_channel.h"
#include "desktop/app/core/config.h"
#include "desktop/app/core/json_read.h"
#include "desktop/app/core/paths.h"
#include "desktop/tests/support/shell_test_env.h"

namespace orvella::desktop {
namespace {

using testing::TestPlatform;
using testing::WriteFile;

TEST(ShellPaths, RuntimeFolderFromPreferenceAppFolderOrCheckout) {
  TestPlatform env;
  Paths paths(env);
  const QString app = env.root() + QStringLiteral("/app");
  EXPECT_EQ(paths.appDir(), app);
  // Nothing matches: the app's "runtime" subfolder, although it does not exist.
  EXPECT_EQ(paths.runtimeDir(), app + QStringLiteral("/runtime"));
  // A preference naming a missing folder is ignored; an existing one wins.
  env.preferences().setValue(QStringLiteral("orvella_school_runtime_dir"),
                             env.root() + QStringLiteral("/gone"));
  EXPECT_EQ(paths.runtimeDir(), app + QStringLiteral("/runtime"));
  QDir().mkpath(env.root() + QStringLiteral("/rt"));
  env.preferences().setValue(QStringLiteral("orvella_school_runtime_dir"),
                             env.root() + QStringLiteral("/rt"));
  EXPECT_EQ(paths.runtimeDir(), env.root() + QStringLiteral("/rt"));
  env.preferences().remove(QStringLiteral("orvella_school_runtime_dir"));
  // Only docker-compose.yml: a runtime folder.
  WriteFile(app + QStringLiteral("/runtime/docker-compose.yml"), "");
  EXPECT_TRUE(paths.looksLikeRuntime(app + QStringLiteral("/runtime")));
  EXPECT_FALSE(paths.looksLikeRuntime(env.root()));
}

TEST(ShellPaths, DevelopmentBuildFindsTheCheckoutsRuntime) {
  TestPlatform env;
  Paths paths(env);
  // <checkout>/build/desktop holds the program and the project marker; the checkout's
  // deploy/local-school holds native.ps1.
  const QString checkout = env.root() + QStringLiteral("/checkout");
  env.program = checkout + QStringLiteral("/build/desktop/orvella_local_school");
  WriteFile(checkout + QStringLiteral("/build/desktop/") + QLatin1String(Paths::kProjectManifest),
            "");
  WriteFile(checkout + QStringLiteral("/deploy/local-school/native.ps1"), "");
  EXPECT_FALSE(IsInstalledBuild(env.program));
  EXPECT_EQ(paths.runtimeDir(), checkout + QStringLiteral("/deploy/local-school"));
  // An installed program never searches the checkout.
  env.program = checkout + QStringLiteral("/Program Files/Orvella/orvella_local_school");
  WriteFile(checkout + QStringLiteral("/Program Files/Orvella/") +
                QLatin1String(Paths::kProjectManifest),
            "");
  EXPECT_TRUE(IsInstalledBuild(env.program));
  EXPECT_EQ(paths.runtimeDir(), checkout + QStringLiteral("/Program Files/Orvella/runtime"));
  // More than nine levels above the start is never searched.
  const QString deep = checkout + QStringLiteral("/build/desktop/a/b/c/d/e/f/g/h/i/j");
  QDir().mkpath(deep);
  EXPECT_FALSE(paths.findRuntimeNearProject(deep).has_value());
  EXPECT_TRUE(
      paths.findRuntimeNearProject(checkout + QStringLiteral("/build/desktop/a/b/c/d/e/f/g/h/i"))
          .has_value());
  EXPECT_FALSE(
      IsInstalledBuild(QStringLiteral("C:\\src\\app\\BUILD\\Windows\\runner\\Release\\x.exe")));
  EXPECT_FALSE(IsInstalledBuild(QStringLiteral("C:\\src\\app\\Runner\\Debug\\x.exe")));
}

TEST(ShellPaths, DataFolderFromPreferenceProgramDataOrRuntime) {
  TestPlatform env;
  env.sep = QStringLiteral("\\");
  Paths paths(env);
  env.program = QStringLiteral("C:\\Program Files\\Orvella\\orvella_local_school.exe");
  EXPECT_EQ(paths.dataDir(), QStringLiteral("C:\\Program Files\\Orvella\\runtime\\data"));
  env.vars.insert(QStringLiteral("ProgramData"), QStringLiteral(""));
  EXPECT_EQ(paths.dataDir(), QStringLiteral("C:\\Program Files\\Orvella\\runtime\\data"));
  env.vars.insert(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
  EXPECT_EQ(paths.dataDir(), QStringLiteral("C:\\ProgramData\\Orvella\\School\\data"));
  env.preferences().setValue(QStringLiteral("orvella_school_data_dir"),
                             QStringLiteral("D:\\missing\\data"));
  EXPECT_EQ(paths.dataDir(), QStringLiteral("D:\\missing\\data"));
  const auto snap = paths.debugSnapshot();
  EXPECT_EQ(snap.value(QStringLiteral("dataDir")), QStringLiteral("D:\\missing\\data"));
  EXPECT_EQ(snap.value(QStringLiteral("runtimeDir")),
            QStringLiteral("C:\\Program Files\\Orvella\\runtime"));
}

TEST(CloudChannelBase, ValidatesNormalisesStoresAndNotifies) {
  const std::pair<const char*, const char*> cases[] = {
      {"  https://cloud.example.com/// ", "https://cloud.example.com"},
      {"HTTP://Cloud.Example.com:8443/api?x=1", "HTTP://Cloud.Example.com:8443/api?x=1"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"ftp://cloud.example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"http://", nullptr},
      {"cloud.example.com", nullptr},
      {"   ", nullptr},
  };
  for (const auto& [in, out] : cases) {
    const auto v = CloudChannel::validate(QString::fromUtf8(in));
    if (out) {
      ASSERT_TRUE(v.has_value()) << in;
      EXPECT_EQ(*v, QString::fromUtf8(out)) << in;
    } else {
      EXPECT_FALSE(v.has_value()) << in;
    }
  }
  TestPlatform env;
  CloudChannel ch(env);
  int told = 0;
  QObject::connect(&ch, &CloudChannel::changed, [&] { ++told; });
  EXPECT_EQ(ch.base(), CloudChannel::productionBase());
  EXPECT_FALSE(ch.setBase(QStringLiteral("ftp://x")));
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(ch.setBase(QStringLiteral("https://c.example.com/")));
  EXPECT_EQ(env.preferences().value(QLatin1String(CloudChannel::kPrefKey)).toString(),
            QStringLiteral("https://c.example.com"));
  // The same base again: nothing written, the listeners still told.
  env.preferences().setValue(QLatin1String(CloudChannel::kPrefKey), QStringLiteral("marker"));
  EXPECT_TRUE(ch.setBase(QStringLiteral("https://c.example.com")));
  EXPECT_EQ(env.preferences().value(QLatin1String(CloudChannel::kPrefKey)).toString(),
            QStringLiteral("marker"));
  EXPECT_EQ(told, 2);
  // A stored base that is no longer valid is ignored and left in the store.
  env.preferences().setValue(QLatin1String(CloudChannel::kPrefKey), QStringLiteral("gopher://old"));
  ch.load();
  EXPECT_EQ(ch.base(), CloudChannel::productionBase());
  EXPECT_EQ(env.preferences().value(QLatin1String(CloudChannel::kPrefKey)).toString(),
            QStringLiteral("gopher://old"));
  EXPECT_EQ(told, 3);
}

TEST(SwitchCode, OnlyTheHashedCodeMatches) {
  const QString stored =
      AppConfig::hashSwitchCode(QStringLiteral("Op-2024"), QByteArray("0123456789abcdef"), 1000);
  EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
  EXPECT_FALSE(stored.contains(QStringLiteral("Op-2024")));
  EXPECT_TRUE(AppConfig::switchCodeMatches(stored, QStringLiteral("  Op-2024 ")));
  EXPECT_FALSE(AppConfig::switchCodeMatches(stored, QStringLiteral("op-2024")));
  EXPECT_FALSE(AppConfig::switchCodeMatches(QString(), QString()));
  EXPECT_FALSE(AppConfig::switchCodeMatches(QStringLiteral("Op-2024"), QStringLiteral("Op-2024")));

  TestPlatform env;
  EXPECT_TRUE(AppConfig::cloudSwitchCodeHash(env).isEmpty());
  WriteFile(env.root() + QStringLiteral("/app/orvella_local_school.ini"),
            "[General]\ncloud_switch_code_hash=" + stored.toUtf8() + "\n");
  EXPECT_EQ(AppConfig::cloudSwitchCodeHash(env), stored);
}

TEST(LenientJson, ReadsKeyByKey) {
  const QJsonObject o =
      QJsonDocument::fromJson(
          R"({"t": true, "s": "true", "n": 3.9, "neg": -2.5, "z": null, "txt": 7, "b": false,
                                "list": [1, {"a": 1}, "x", {"a": 2}]})")
          .object();
  EXPECT_TRUE(TrueOnly(o, "t"));
  EXPECT_FALSE(TrueOnly(o, "s"));
  EXPECT_FALSE(TrueOnly(o, "missing"));
  EXPECT_TRUE(NotFalse(o, "missing"));
  EXPECT_FALSE(NotFalse(o, "b"));
  EXPECT_EQ(Whole(o, "n"), 3);
  EXPECT_EQ(Whole(o, "neg"), -2);
  EXPECT_EQ(Whole(o, "z"), 0);
  EXPECT_THROW(Whole(o, "s"), JsonReadError);
  EXPECT_EQ(Text(o, "txt"), QStringLiteral("7"));
  EXPECT_EQ(Text(o, "z"), QString());
  EXPECT_FALSE(OptText(o, "z").has_value());
  EXPECT_EQ(ObjectsOf(o, "list").size(), 2);
  EXPECT_TRUE(ObjectsOf(o, "t").isEmpty());
}

}  // namespace
}  // namespace orvella::desktop
