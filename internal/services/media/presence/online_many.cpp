/*
 * Checks many devices in one MGET round trip: element i of the reply answers id i, and a nil
 * element means offline.
 */
#include "internal/services/media/presence/online.h"

namespace orvella::online {

std::vector<bool> Tracker::AreOnline(const std::vector<std::string>& device_ids,
                                     std::optional<redis::Deadline> deadline) {
  std::vector<bool> out(device_ids.size(), false);
  // Redis rejects an MGET without keys, so an empty list sends nothing.
  if (device_ids.empty()) return out;
  std::vector<std::string> argv;
  argv.reserve(device_ids.size() + 1);
  argv.emplace_back("MGET");
  for (const std::string& id : device_ids) argv.push_back(OnlineKey(id));
  redis::Reply reply = redis_.Command(argv, deadline);
  for (size_t i = 0; i < out.size() && i < reply.elements.size(); ++i) {
    out[i] = !reply.elements[i].IsNil();
  }
  return out;
}

}  // namespace orvella::online
