#include "desktop/shell_core/single_instance.h"

#include <QTcpSocket>
#include <QTimer>

#include "desktop/shell_core/seams.h"

namespace orvella::desktop {

SingleInstanceGuard::~SingleInstanceGuard() = default;

Task<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(int port) {
  auto server = std::make_unique<QTcpServer>();
  if (server->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port))) {
    // Requests wait in the socket's queue until the listener starts.
    server->pauseAccepting();
    co_return std::unique_ptr<SingleInstanceGuard>(new SingleInstanceGuard(std::move(server)));
  }
  // The port is taken, normally by the first instance: ask it to come forward.
  QTcpSocket socket;
  Trigger t;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [t] { t.Fire(1); });
  QObject::connect(&socket, &QTcpSocket::connected, [t] { t.Fire(0); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, [t](QAbstractSocket::SocketError) {
    t.Fire(2);
  });
  limit.start(800);
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  if (co_await t == 0) {
    socket.write("ACTIVATE\n");
    socket.flush();
    Trigger written;
    QObject::connect(&socket, &QTcpSocket::bytesWritten, [written](qint64) { written.Fire(0); });
    QTimer flushLimit;
    flushLimit.setSingleShot(true);
    QObject::connect(&flushLimit, &QTimer::timeout, [written] { written.Fire(1); });
    flushLimit.start(800);
    if (socket.bytesToWrite() > 0) co_await written;
    socket.disconnectFromHost();
  }
  socket.abort();
  co_return nullptr;
}

void SingleInstanceGuard::onActivate(std::function<void()> action) {
  if (listening_) return;
  listening_ = true;
  QTcpServer* server = server_.get();
  QObject::connect(server, &QTcpServer::newConnection, server, [server, action] {
    while (QTcpSocket* c = server->nextPendingConnection()) {
      auto* silence = new QTimer(c);
      silence->setSingleShot(true);
      auto done = std::make_shared<bool>(false);
      auto finish = [c, action, done] {
        if (*done) return;
        *done = true;
        c->abort();
        c->deleteLater();
        action();
      };
      QObject::connect(silence, &QTimer::timeout, c, finish);
      QObject::connect(c, &QTcpSocket::readyRead, c, [c, silence] {
        c->readAll();
        silence->start(2000);
      });
      QObject::connect(c, &QTcpSocket::disconnected, c, finish);
      QObject::connect(c, &QTcpSocket::errorOccurred, c, finish);
      silence->start(2000);
      if (c->bytesAvailable() > 0) c->readAll();
      if (c->state() != QAbstractSocket::ConnectedState) finish();
    }
  });
  server->resumeAccepting();
}

}  // namespace orvella::desktop
