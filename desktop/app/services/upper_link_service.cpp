#include "desktop/app/core/json_read.h"
#include "desktop/app/services/local_api_kit.h"

namespace orvella::desktop {
namespace {

// save, register: status 200 with a body is read; everything else fails as an action does.
Task<UpperLinkStatus> Change(ShellContext& ctx, QByteArray method, QString path, QString upperUrl,
                             QString joinCode, QString fallback) {
  const QJsonObject body{{"upper_url", upperUrl.trimmed()}, {"join_code", joinCode.trimmed()}};
  auto clientFailure = [fallback](const HttpError& e) {
    const QString base =
        e.description() && !e.description()->isEmpty() ? *e.description() : fallback;
    return FailureMessage(e.body(), e.status(), base);
  };
  const HttpResponse r =
      co_await localapi::Send(ctx, method, path, localapi::Body(body), clientFailure);
  if (r.status == 200 && !r.body.isEmpty())
    co_return UpperLinkStatus::fromJson(localapi::ObjectOf(r.body));
  throw ShellStateError(FailureMessage(r.body, r.status, fallback));
}

}  // namespace

Task<UpperLinkStatus> UpperLinkService::status() {
  const QString fallback = QStringLiteral("无法读取上级关联状态");
  const HttpResponse r =
      co_await localapi::Send(ctx_, "GET", QStringLiteral("/api/v1/local/upper-link"), std::nullopt,
                              localapi::DescriptionOrNoConnection);
  if (r.status == 200 && !r.body.isEmpty())
    co_return UpperLinkStatus::fromJson(localapi::ObjectOf(r.body));
  throw ShellStateError(FailureMessage(r.body, r.status, fallback));
}

Task<UpperLinkStatus> UpperLinkService::save(QString upperUrl, QString joinCode) {
  co_return co_await Change(ctx_, "PUT", QStringLiteral("/api/v1/local/upper-link"), upperUrl,
                            joinCode, QStringLiteral("保存失败"));
}

Task<UpperLinkStatus> UpperLinkService::registerUpper(QString upperUrl, QString joinCode) {
  co_return co_await Change(ctx_, "POST", QStringLiteral("/api/v1/local/upper-link/register"),
                            upperUrl, joinCode, QStringLiteral("注册到上级失败"));
}

Task<UpperProbeResult> UpperLinkService::probe(QString upperUrl) {
  const QJsonObject body{{"upper_url", upperUrl.trimmed()}};
  const QUrl url(ctx_.addresses().apiBase() + QStringLiteral("/api/v1/local/upper-link/probe"));
  HttpResponse r;
  try {
    r = co_await HttpSend(ctx_.net, "POST", url, localapi::Body(body), localapi::ClientOptions());
  } catch (const HttpError& e) {
    co_return UpperProbeResult{false, QString(),
                               e.description() && !e.description()->isEmpty()
                                   ? *e.description()
                                   : QStringLiteral("探测失败"),
                               0};
  }
  if (r.body.isEmpty()) co_return UpperProbeResult{false, QString(), QStringLiteral("无响应"), 0};
  co_return UpperProbeResult::fromJson(localapi::ObjectOf(r.body));
}

}  // namespace orvella::desktop
