/*
 * Counts running imports against a capacity under one mutex: Enter adds one and returns a Slot,
 * whose destructor takes it off again.
 */
#include "internal/runtime/importgate/importgate.h"

#include <algorithm>
#include <mutex>

#include "platform/web/errors.h"

namespace orvella::importgate {
namespace {

struct Gate {
  std::mutex mu;
  std::size_t capacity = kDefaultConcurrent;
  std::size_t running = 0;
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

}  // namespace

Slot::~Slot() {
  // A moved-from Slot no longer counts, so each Enter is undone once.
  if (!held_) return;
  Gate& g = TheGate();
  std::lock_guard lock(g.mu);
  --g.running;
}

Slot Enter() {
  Gate& g = TheGate();
  std::lock_guard lock(g.mu);
  if (g.running >= g.capacity) throw web::HttpError(429, "import busy");
  ++g.running;
  return Slot();
}

void SetCapacity(std::size_t n) {
  Gate& g = TheGate();
  std::lock_guard lock(g.mu);
  // Lowering it below running evicts nobody; Enter refuses until enough slots end.
  g.capacity = std::max<std::size_t>(n, 1);
}

std::size_t Running() {
  Gate& g = TheGate();
  std::lock_guard lock(g.mu);
  return g.running;
}

}  // namespace orvella::importgate
