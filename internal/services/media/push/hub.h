// The registry of open terminal connections, by device and by lab, and the hand-off of
// envelopes to them. One per server process.
//
// Senders never wait on a terminal: each target's queue is offered the message without waiting
// and a full queue drops it for that terminal. Every hand-off happens under the read lock and a
// queue is closed only under the write lock, so no hand-off meets a closed queue of a registered
// client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/services/media/push/envelope.h"
#include "internal/services/media/push/queue.h"

namespace orvella::push {

// One open terminal connection. The device, lab and seat are those of its connect; room sends
// with the room's current placement (BroadcastToPlaced) go by where the terminal sits now.
struct Client {
  std::string device_id;
  int64_t lab_id = 0;
  // As stored on the seat.
  std::string seat_no;
  // Created with the connection; closed by the Hub alone, when the client leaves it.
  std::shared_ptr<SendQueue> send = std::make_shared<SendQueue>();
};

// Result of a send to a lab: the connections whose queue took the message, and the lab's
// registered connections when the send began.
struct SendCounts {
  int sent = 0;
  int online = 0;
  bool operator==(const SendCounts&) const = default;
};

struct HubStats {
  int connected_devices = 0;
  // Lab ID → registered connections (a lab may be listed with 0, see Register).
  std::map<int64_t, int> labs;
};

// {"connected_devices": n, "labs": {"<lab id>": n, …}}, the labs in the order of their
// decimal text.
nlohmann::ordered_json ToJSON(const HubStats& s);

class Hub {
 public:
  // Files the client; a previous connection of the same device is replaced: its queue is
  // closed and it leaves both maps. Its lab stays listed, possibly with 0, until an
  // Unregister empties it again.
  void Register(std::shared_ptr<Client> c);
  // Removes the client when it is still the one registered for its device, and closes its
  // queue; otherwise changes nothing.
  void Unregister(const std::shared_ptr<Client>& c);

  // Whether the message was placed on the device's queue.
  bool SendToDevice(std::string_view device_id, const Envelope& e);
  SendCounts BroadcastToLab(int64_t lab_id, const Envelope& e);
  // The lab's connections whose seat number is one of the non-empty entries, compared as
  // text; an empty list means the whole lab, a list of empty entries nobody. "online" counts
  // the whole lab.
  SendCounts BroadcastToLabSeatNos(int64_t lab_id, const Envelope& e,
                                   const std::vector<std::string>& seat_nos);
  // The same over the room's placement as stored now (device ID, seat number): every connected
  // device of the list is a member of the room, with the list's seat number, whatever it was
  // at connect; "online" counts those connected.
  SendCounts BroadcastToPlaced(const std::vector<std::pair<std::string, std::string>>& placed,
                               const Envelope& e, const std::vector<std::string>& seat_nos);
  // Ends the device's connection: it leaves the hub and its queue is closed, so what the queue
  // already holds is written and then the connection closes. Whether one was connected.
  bool Disconnect(std::string_view device_id);

  HubStats Stats() const;
  int ConnectedCount() const;
  std::map<int64_t, int> LabCounts() const;
  bool IsConnected(std::string_view device_id) const;

 private:
  using Clients = std::unordered_map<std::string, std::shared_ptr<Client>>;

  mutable std::shared_mutex mu_;
  Clients by_device_;
  std::unordered_map<int64_t, Clients> by_lab_;
};

}  // namespace orvella::push
