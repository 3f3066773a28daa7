// What the setup and upper-link clients share: their client settings and the reading of replies.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include "desktop/app/services/local_api.h"
#include "desktop/shell_core/errors.h"

namespace orvella::desktop::localapi {

// Base "http://127.0.0.1:8081", connect 5 s, receive 30 s, every status below 500 a reply.
inline HttpOptions ClientOptions() {
  HttpOptions o;
  o.connectTimeoutMs = 5000;
  o.receiveTimeoutMs = 30000;
  o.accept = [](int s) { return s < 500; };
  return o;
}

inline QByteArray Body(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The reply's body as a JSON object, or a reading failure.
inline QJsonObject ObjectOf(const QByteArray& body) {
  const std::optional<QJsonValue> v = JsonBody(body);
  if (!v || !v->isObject()) throw JsonReadError("reply is not a JSON object");
  return v->toObject();
}

// The client's own description of a failure, else "无法连接 API" (the status reads).
inline QString DescriptionOrNoConnection(const HttpError& e) {
  return e.description() && !e.description()->isEmpty() ? *e.description()
                                                        : QStringLiteral("无法连接 API");
}

// Sends one request; an HttpError of the client becomes the ShellStateError of `clientFailure`.
template <typename Fn>
Task<HttpResponse> Send(ShellContext& ctx, QByteArray method, QString path,
                        std::optional<QByteArray> body, Fn clientFailure) {
  try {
    co_return co_await HttpSend(ctx.net, method, QUrl(ctx.addresses().apiBase() + path), body,
                                ClientOptions());
  } catch (const HttpError& e) {
    throw ShellStateError(clientFailure(e));
  }
}

}  // namespace orvella::desktop::localapi
