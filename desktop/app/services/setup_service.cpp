/*
 * Sends the local setup API its status query and three state-changing posts, and turns failures
 * into ShellStateError with a readable message. The posts share Act, which gets a path, a JSON
 * body and a fallback message from each method; status() sends its own request because it needs
 * the reply's content. No state is kept between calls apart from the shell context.
 */
#include "desktop/app/core/json_read.h"
#include "desktop/app/services/local_api_kit.h"

namespace orvella::desktop {
namespace {

// complete, reinit, factoryWipe: status 200 is success whatever the body.
Task<> Act(ShellContext& ctx, QString path, QJsonObject body, QString fallback) {
  // Strings and the body are taken by value, so the coroutine owns them across the suspension. The
  // fallback serves twice: in the mapper handed to Send, when an HttpError has no description, and
  // for a reply other than 200.
  auto clientFailure = [fallback](const HttpError& e) {
    const QString base =
        e.description() && !e.description()->isEmpty() ? *e.description() : fallback;
    return FailureMessage(e.body(), e.status(), base);
  };
  const HttpResponse r =
      co_await localapi::Send(ctx, "POST", path, localapi::Body(body), clientFailure);
  if (r.status != 200) throw ShellStateError(FailureMessage(r.body, r.status, fallback));
}

}  // namespace

Task<SetupStatus> SetupService::status() {
  const QString fallback = QStringLiteral("无法读取 Setup 状态");
  const HttpResponse r =
      co_await localapi::Send(ctx_, "GET", QStringLiteral("/api/v1/setup/status"), std::nullopt,
                              localapi::DescriptionOrNoConnection);
  // An empty 200 counts as a failure here, since there is nothing to build a status from.
  if (r.status == 200 && !r.body.isEmpty()) {
    co_return SetupStatus::fromJson(localapi::ObjectOf(r.body));
  }
  throw ShellStateError(FailureMessage(r.body, r.status, fallback));
}

Task<> SetupService::complete(QString username, QString password, QString displayName,
                              QString siteName) {
  // Names are trimmed, but the password goes out exactly as typed, because spaces can belong to
  // it.
  const QJsonObject body{{"username", username.trimmed()},
                         {"password", password},
                         {"display_name", displayName.trimmed()},
                         {"site_name", siteName.trimmed()}};
  co_await Act(ctx_, QStringLiteral("/api/v1/setup/complete"), body,
               QStringLiteral("完成初始化失败"));
}

Task<> SetupService::reinit(QString username, QString password) {
  const QJsonObject body{{"username", username.trimmed()},
                         {"password", password},
                         {"confirm", QStringLiteral("REINIT")},
                         {"clear_business", false}};
  co_await Act(ctx_, QStringLiteral("/api/v1/setup/reinit"), body,
               QStringLiteral("重新初始化失败"));
}

Task<> SetupService::factoryWipe(QString opsPassword) {
  const QJsonObject body{{"confirm", QStringLiteral("WIPE_ALL")}, {"password", opsPassword}};
  co_await Act(ctx_, QStringLiteral("/api/v1/setup/factory-wipe"), body,
               QStringLiteral("强制清库失败"));
}

}  // namespace orvella::desktop
