/*
 * Lets one process per port hold a listening loopback socket, which serves as both the lock and
 * the channel for later starts. A start that cannot listen connects to that port, sends a short
 * request and gets null instead of a guard. The holder's connections stay queued until onActivate
 * is called, and each one then runs the action once, when it closes, fails or falls silent.
 */
#include "desktop/shell_core/single_instance.h"

#include <QTcpSocket>

namespace orvella::desktop {
namespace {

// A connection's silence timer, which goes with its socket.
class SilenceTimer : public QObject {
 public:
  using QObject::QObject;
  std::unique_ptr<ClockTimer> timer;
};

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() = default;

Task<std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(int port, Clock& clock) {
  auto server = std::make_unique<QTcpServer>();
  if (server->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port))) {
    // Requests wait in the socket's queue until the listener starts.
    server->pauseAccepting();
    co_return std::unique_ptr<SingleInstanceGuard>(
        new SingleInstanceGuard(std::move(server), clock));
  }
  // The port is taken, normally by the first instance: ask it to come forward.
  QTcpSocket socket;
  Trigger t;
  QObject::connect(&socket, &QTcpSocket::connected, [t] { t.Fire(0); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred,
                   [t](QAbstractSocket::SocketError) { t.Fire(2); });
  const std::unique_ptr<ClockTimer> limit = clock.start(800, false, [t] { t.Fire(1); });
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
  // Only 0 means connected; an error (2) or 800 ms without an answer (1) skips the request, and
  // the result is null all the same.
  if (co_await t == 0) {
    socket.write("ACTIVATE\n");
    socket.flush();
    Trigger written;
    QObject::connect(&socket, &QTcpSocket::bytesWritten, [written](qint64) { written.Fire(0); });
    const std::unique_ptr<ClockTimer> flushLimit =
        clock.start(800, false, [written] { written.Fire(1); });
    // If flush already emptied the buffer, bytesWritten may have fired before it was connected,
    // and waiting would last the full 800 ms.
    if (socket.bytesToWrite() > 0) co_await written;
    socket.disconnectFromHost();
  }
  socket.abort();
  co_return nullptr;
}

void SingleInstanceGuard::onActivate(std::function<void()> action) {
  // A repeated call is ignored, so the first action stays in force.
  if (listening_) return;
  listening_ = true;
  QTcpServer* server = server_.get();
  Clock* clock = &clock_;
  QObject::connect(server, &QTcpServer::newConnection, server, [server, clock, action] {
    while (QTcpSocket* c = server->nextPendingConnection()) {
      auto* silence = new SilenceTimer(c);
      auto done = std::make_shared<bool>(false);
      auto finish = [c, action, done] {
        // abort can emit disconnected and re-enter here; the flag, set beforehand, keeps the
        // action to one run per connection.
        if (*done) return;
        *done = true;
        c->abort();
        c->deleteLater();
        action();
      };
      // The timer goes with the socket, so it never fires for a socket that has gone.
      QObject::connect(c, &QTcpSocket::readyRead, c, [c, silence, clock, finish] {
        c->readAll();
        // Each arrival restarts the silence: data at 0 s and 1.5 s finishes at 3.5 s.
        silence->timer = clock->start(2000, false, finish);
      });
      QObject::connect(c, &QTcpSocket::disconnected, c, finish);
      QObject::connect(c, &QTcpSocket::errorOccurred, c, finish);
      silence->timer = clock->start(2000, false, finish);
      if (c->bytesAvailable() > 0) c->readAll();
      // A peer that left while queued emitted its disconnect before these handlers existed, so it
      // is finished here.
      if (c->state() != QAbstractSocket::ConnectedState) finish();
    }
  });
  server->resumeAccepting();
}

}  // namespace orvella::desktop
