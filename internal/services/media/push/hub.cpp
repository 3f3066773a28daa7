/*
 * Routes envelopes to the send queues of connected terminals. A message is serialised once, before
 * the lock is taken, and its targets share that one immutable string. Each client is filed in two
 * maps, by device and by lab; Register and Unregister change both under the write lock, while
 * sends and queries take the read lock and can run side by side.
 */
#include "internal/services/media/push/hub.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace orvella::push {

namespace {

// Null stands for an envelope that could not be encoded; the senders then return before touching a
// queue.
Message Serialise(const Envelope& e) {
  std::optional<std::string> text = Marshal(e);
  if (!text) return nullptr;
  return std::make_shared<const std::string>(std::move(*text));
}

}  // namespace

nlohmann::ordered_json ToJSON(const HubStats& s) {
  std::vector<std::pair<std::string, int>> labs;
  labs.reserve(s.labs.size());
  for (const auto& [lab, n] : s.labs) labs.emplace_back(std::to_string(lab), n);
  // Sorted as text, so lab 10 comes before lab 9.
  std::sort(labs.begin(), labs.end());
  nlohmann::ordered_json by_lab = nlohmann::ordered_json::object();
  for (auto& [lab, n] : labs) by_lab[lab] = n;
  return nlohmann::ordered_json{{"connected_devices", s.connected_devices},
                                {"labs", std::move(by_lab)}};
}

void Hub::Register(std::shared_ptr<Client> c) {
  if (!c) return;
  std::unique_lock lock(mu_);
  auto it = by_device_.find(c->device_id);
  if (it != by_device_.end()) {
    // Without this check a repeated call would close the client's own queue.
    if (it->second == c) return;  // already registered: nothing to replace
    // Holds the old client past the erase, since its lab and queue are still needed.
    std::shared_ptr<Client> old = std::move(it->second);
    by_device_.erase(it);
    // Searches the old client's lab, as the device may have come back in another one.
    if (auto lab = by_lab_.find(old->lab_id); lab != by_lab_.end())
      lab->second.erase(old->device_id);
    old->send->Close();
  }
  by_device_[c->device_id] = c;
  by_lab_[c->lab_id][c->device_id] = c;
}

void Hub::Unregister(const std::shared_ptr<Client>& c) {
  if (!c) return;
  std::unique_lock lock(mu_);
  auto it = by_device_.find(c->device_id);
  // A replaced connection unregisters late, when the map already holds its successor, which must
  // stay. Its own queue was closed at the replacement.
  if (it == by_device_.end() || it->second != c) return;
  by_device_.erase(it);
  if (auto lab = by_lab_.find(c->lab_id); lab != by_lab_.end()) {
    lab->second.erase(c->device_id);
    if (lab->second.empty()) by_lab_.erase(lab);
  }
  c->send->Close();
}

bool Hub::SendToDevice(std::string_view device_id, const Envelope& e) {
  Message m = Serialise(e);
  if (!m) return false;
  std::shared_lock lock(mu_);
  auto it = by_device_.find(std::string(device_id));
  if (it == by_device_.end()) return false;
  return it->second->send->TryPush(std::move(m));
}

SendCounts Hub::BroadcastToLab(int64_t lab_id, const Envelope& e) {
  return BroadcastToLabSeatNos(lab_id, e, {});
}

SendCounts Hub::BroadcastToLabSeatNos(int64_t lab_id, const Envelope& e,
                                      const std::vector<std::string>& seat_nos) {
  Message m = Serialise(e);
  if (!m) return {};
  // The views point into seat_nos, which outlives the set; duplicates collapse here.
  std::unordered_set<std::string_view> wanted;
  for (const auto& s : seat_nos) {
    if (!s.empty()) wanted.insert(s);
  }
  // Taken from the list as given, not from wanted: two empty entries leave wanted empty but must
  // not become a send to the whole lab.
  const bool whole_lab = seat_nos.empty();

  std::shared_lock lock(mu_);
  auto lab = by_lab_.find(lab_id);
  if (lab == by_lab_.end()) return {};
  SendCounts out;
  out.online = static_cast<int>(lab->second.size());
  for (const auto& [device, c] : lab->second) {
    if (!whole_lab && !wanted.contains(c->seat_no)) continue;
    if (c->send->TryPush(m)) ++out.sent;
  }
  return out;
}

SendCounts Hub::BroadcastToPlaced(const std::vector<std::pair<std::string, std::string>>& placed,
                                  const Envelope& e, const std::vector<std::string>& seat_nos) {
  Message m = Serialise(e);
  if (!m) return {};
  std::unordered_set<std::string_view> wanted;
  for (const auto& s : seat_nos) {
    if (!s.empty()) wanted.insert(s);
  }
  const bool whole_lab = seat_nos.empty();

  std::shared_lock lock(mu_);
  SendCounts out;
  for (const auto& [device, seat_no] : placed) {
    auto it = by_device_.find(device);
    if (it == by_device_.end()) continue;
    // Counted before the seat filter: three connected devices and one chosen seat give online 3,
    // sent 1.
    ++out.online;
    if (!whole_lab && !wanted.contains(seat_no)) continue;
    if (it->second->send->TryPush(m)) ++out.sent;
  }
  return out;
}

bool Hub::Disconnect(std::string_view device_id) {
  std::shared_ptr<Client> c;
  {
    // Released before Unregister, which locks the same mutex exclusively and would deadlock. If
    // the device reconnects in between, Unregister finds another client in the map and leaves it
    // alone.
    std::shared_lock lock(mu_);
    auto it = by_device_.find(std::string(device_id));
    if (it == by_device_.end()) return false;
    c = it->second;
  }
  Unregister(c);
  return true;
}

HubStats Hub::Stats() const {
  std::shared_lock lock(mu_);
  HubStats s;
  s.connected_devices = static_cast<int>(by_device_.size());
  for (const auto& [lab, clients] : by_lab_) s.labs[lab] = static_cast<int>(clients.size());
  return s;
}

int Hub::ConnectedCount() const {
  std::shared_lock lock(mu_);
  return static_cast<int>(by_device_.size());
}

std::map<int64_t, int> Hub::LabCounts() const { return Stats().labs; }

bool Hub::IsConnected(std::string_view device_id) const {
  std::shared_lock lock(mu_);
  return by_device_.contains(std::string(device_id));
}

}  // namespace orvella::push
