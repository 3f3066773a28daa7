// The terminal registry: one row of client_devices per terminal (a student seat's computer or a
// teacher desktop), keyed by the device ID the terminal chose, with the seat it is bound to, its
// status, the hash of its current local token and its last telemetry.
//
// Every read goes through one device row query (the row joined to its seat and the seat's room);
// the selections below are its three uses. The token hash never leaves the store except through
// GetDeviceWithToken, for the terminal guard.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Terminal statuses.
inline constexpr char kDeviceActive[] = "active";        // every registration; re-enabled
inline constexpr char kDeviceDisabled[] = "disabled";    // switched off by an administrator
inline constexpr char kDeviceDisplaced[] = "displaced";  // lost its seat to another terminal

// Bytes of a terminal serial at most (seats.device_sn as accepted, client_devices.device_sn).
inline constexpr std::size_t kMaxSerialBytes = 128;

// A serial cut to kMaxSerialBytes at a whole UTF-8 character.
std::string CutSerial(std::string_view serial);

struct ClientDevice {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string device_id;
  std::string device_sn;
  std::string device_name;
  std::string platform;
  std::optional<int64_t> seat_id;
  std::string seat_no;            // the bound seat's number; "" when unbound
  std::optional<int64_t> lab_id;  // the bound seat's room
  std::string lab_name;           // "" when none
  std::string status;
  TimePoint registered_at;
  std::optional<TimePoint> last_seen_at;
  std::string app_version;
  std::string hardware_status;  // raw JSON text of the stored documents; "" when none
  std::string bandwidth_json;
  std::string system_inventory;
  // Filled by the list endpoints only, never by the store.
  bool online = false;
  bool streaming = false;
  std::optional<int64_t> active_session_id;
};

struct DeviceWithToken {
  ClientDevice device;
  std::string token_hash;  // HashToken of the current local token; "" when none was issued
};

// The selection by device ID with the stored token hash. Throws NotFound.
DeviceWithToken GetDeviceWithToken(Store& store, std::string_view device_id);
// The selection by device ID. Throws NotFound.
ClientDevice GetDeviceByDeviceID(Store& store, std::string_view device_id);
// The selection by row ID. Throws NotFound.
ClientDevice GetDeviceByID(Store& store, int64_t id);
// The active terminal of a seat: status "active", newest last contact first (rows without one
// last, then the higher row ID). Throws NotFound when the seat has none.
ClientDevice GetActiveDeviceForSeat(Store& store, int64_t seat_id);

// The values a registration writes.
struct DeviceRegistration {
  std::string device_id;
  std::string device_sn;
  std::string device_name;
  std::string platform;
  std::string app_version;
  std::optional<int64_t> seat_id;  // none keeps the stored binding
  std::string token_hash;
};

// A registration found the terminal's row "disabled" once it held the row's lock; it wrote
// nothing. Only an administrator's enable lets the terminal register again.
class DeviceDisabled : public Refusal {
 public:
  DeviceDisabled() : Refusal(kForbidden, "device disabled") {}
};

// The first step of every registration's transaction: locks the terminal's row (when it has one)
// and throws DeviceDisabled when it is "disabled". A disable (SetDeviceStatus) takes the same row
// lock, so a disable and a registration are ordered: a registration that commits first is
// overridden by the disable, one that comes second is refused.
void LockDeviceForRegistration(pg::Tx& tx, std::string_view device_id);

// Inserts the terminal's row, or rewrites the existing row of its device ID: serial, name,
// platform, token hash and app version replaced, status "active", last contact now, and the seat
// replaced only when one is given. Every earlier token of the terminal stops working. Returns the
// row as the device row query reads it. One transaction: LockDeviceForRegistration, then the
// write (DeviceDisabled for a disabled row).
ClientDevice RegisterDevice(Store& store, const DeviceRegistration& reg);

// A heartbeat's write in one statement, sent now and read by ReadDeviceHeartbeat: the terminal's
// last contact, its app version when not blank (trimmed), and the hardware status and system
// inventory documents when given (JSON texts; an empty one is stored as "{}"). Only an active
// row is written; a device ID without one is left alone without an error.
struct SentDeviceHeartbeat;
std::shared_ptr<SentDeviceHeartbeat> SendDeviceHeartbeat(
    Store& store, std::string_view device_id, std::string_view app_version,
    const std::optional<std::string>& hardware_status,
    const std::optional<std::string>& system_inventory);
// Throws the statement's failure.
void ReadDeviceHeartbeat(SentDeviceHeartbeat& sent);
// One update, which holds the row's lock until it commits (see LockDeviceForRegistration).
// Throws NotFound.
void SetDeviceStatus(Store& store, int64_t id, std::string_view status);
// Every terminal, by row ID, without a condition.
std::vector<ClientDevice> ListDevices(Store& store);
// Terminals whose status is "active".
int64_t CountActiveDevices(Store& store);
// The active terminals on the room's seats, by seat number (as text), then device ID.
std::vector<ClientDevice> ListLabDeviceInventory(Store& store, int64_t lab_id);

// Where a terminal sits now: its device ID and its seat's number as stored.
struct DevicePlacement {
  std::string device_id;
  std::string seat_no;
};
// The active terminals on the room's seats, in no particular order.
std::vector<DevicePlacement> ListLabPlacement(Store& store, int64_t lab_id);

}  // namespace orvella::repository
