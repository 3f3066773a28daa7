/*
 * Starts the workers in list order and stops them in reverse, with a running flag per entry that
 * tells Stop which ones to touch.
 */
#include "internal/runtime/jobticker/worker_set.h"

#include <exception>

#include "platform/log/log.h"

namespace orvella::jobticker {

WorkerSet::~WorkerSet() {
  // Popped one by one because a vector does not promise the order in which it destroys its
  // elements.
  Stop();
  while (!entries_.empty()) entries_.pop_back();
}

void WorkerSet::Start() {
  if (started_ || stopped_) throw std::logic_error("worker set: started twice");
  started_ = true;
  for (Entry& e : entries_) {
    if (e.running) continue;
    try {
      e.worker->Start();
    } catch (...) {
      // The worker that threw is not marked running yet, so Stop passes over it.
      Stop();
      throw;
    }
    e.running = true;
  }
}

void WorkerSet::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->running) continue;
    it->running = false;
    try {
      it->worker->Stop();
    } catch (const std::exception& e) {
      log::Error("worker stop failed", {{"worker", it->name}, {"error", e.what()}});
    } catch (...) {
      log::Error("worker stop failed", {{"worker", it->name}, {"error", "unknown error"}});
    }
  }
}

}  // namespace orvella::jobticker
