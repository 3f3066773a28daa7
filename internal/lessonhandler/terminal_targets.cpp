#include "internal/lessonhandler/terminal_targets.h"

#include <algorithm>

#include "pkg/text/text.h"

namespace orvella::lessonhandler::detail {

std::vector<repository::SessionDevice> AddressedTerminals(
    const std::vector<repository::SessionDevice>& rows, const std::vector<std::string>& targets) {
  std::vector<repository::SessionDevice> out;
  for (const repository::SessionDevice& d : rows) {
    if (d.device_id.empty()) continue;
    if (!targets.empty() &&
        std::find(targets.begin(), targets.end(), text::TrimSpace(d.seat_no)) == targets.end()) {
      continue;
    }
    out.push_back(d);
  }
  return out;
}

}  // namespace orvella::lessonhandler::detail
