// The one gate of imports: the archive and document imports (question banks, experiments) and
// the template pull from the upper node run at most a few at a time across the whole server;
// another is refused at once with 429 {"error": "import busy"} rather than waiting on a worker.
// Each running import holds a Slot until it ends, however it ends.
#pragma once

#include <cstddef>

namespace orvella::importgate {

inline constexpr std::size_t kDefaultConcurrent = 2;

class Slot {
 public:
  Slot(Slot&& other) noexcept : held_(other.held_) { other.held_ = false; }
  Slot& operator=(Slot&&) = delete;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot();

 private:
  friend Slot Enter();
  Slot() : held_(true) {}
  bool held_;
};

// A slot of the gate; throws web::HttpError 429 "import busy" when every slot is taken.
[[nodiscard]] Slot Enter();
// How many imports may run at once (at least 1); for the composition root and tests.
void SetCapacity(std::size_t n);
// Imports running now.
std::size_t Running();

}  // namespace orvella::importgate
