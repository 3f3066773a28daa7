// Only one shell runs on the machine: the first instance listens on a loopback port; a later
// start sends "ACTIVATE\n" there and ends, and every connection the first instance accepts
// brings its window forward.
#pragma once

#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <memory>

#include "desktop/shell_core/seams.h"
#include "desktop/shell_core/task.h"

namespace orvella::desktop {

class SingleInstanceGuard {
 public:
  // The guard on 127.0.0.1:`port`, or none when another instance holds the port (after the
  // activation request was sent to it: connect within 800 ms, failures ignored). Its times run
  // on `clock`.
  static Task<std::unique_ptr<SingleInstanceGuard>> acquire(int port, Clock& clock);

  // Starts the activation listener once: each accepted connection is read and dropped until the
  // peer closes it or stays silent for 2 s, then closed, then `action` runs.
  void onActivate(std::function<void()> action);

  ~SingleInstanceGuard();

 private:
  SingleInstanceGuard(std::unique_ptr<QTcpServer> server, Clock& clock)
      : server_(std::move(server)), clock_(clock) {}
  std::unique_ptr<QTcpServer> server_;
  Clock& clock_;
  bool listening_ = false;
};

}  // namespace orvella::desktop
