// Seat binding of terminals: a registration that names a seat moves the terminal there, keeps at
// most one active terminal per seat and keeps the seats' serials in step; an administrator
// re-enables a terminal without ever giving a seat a second active terminal; a seat's serial can
// be cleared.
//
// Every write that binds a seat runs in one transaction that first locks the seats it touches, in
// the order of their IDs, so two registrations at one seat at the same time are ordered: the one
// that commits last holds the seat and the other is displaced.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/seat.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// The seat binding failed (what() names the cause); nothing of the registration was written.
class BindSeatFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Binds a terminal's row to an existing seat inside the caller's transaction:
//   1. the seat must have an ID above 0 and the device ID must not be blank, else
//      BindSeatFailed("invalid seat binding");
//   2. the seat (and the previous seat, when given) is locked;
//   3. every other active terminal of the seat becomes "displaced" without a seat;
//   4. the terminal's row gets the seat, status "active" and last contact now;
//   5. the seat's serial becomes `serial` trimmed, or the seat's own trimmed serial when that is
//      empty; a previous seat above 0 other than this one gets the empty serial.
// A seat that no longer exists throws BindSeatFailed("seat not found").
void BindDeviceToExistingSeat(pg::Tx& tx, std::string_view device_id, std::string_view serial,
                              const Seat& seat, std::optional<int64_t> previous_seat_id);
// The same in a transaction of its own.
void BindDeviceToExistingSeat(Store& store, std::string_view device_id, std::string_view serial,
                              const Seat& seat, std::optional<int64_t> previous_seat_id);

// A registration at a seat in one transaction: the seats locked, then the terminal's row
// (LockDeviceForRegistration: DeviceDisabled for a disabled row), written as RegisterDevice
// writes it (with the seat), then bound as BindDeviceToExistingSeat binds it. A failure of the
// binding throws BindSeatFailed; any failure leaves every row as it was. Returns the device IDs
// the binding displaced from the seat.
std::vector<std::string> RegisterDeviceAtSeat(Store& store, const DeviceRegistration& reg,
                                              const Seat& seat,
                                              std::optional<int64_t> previous_seat_id);

// Sets the row's status to "active". A terminal whose seat has meanwhile got another active
// terminal comes back without the seat, so no seat ever has two. Throws NotFound.
void EnableDevice(Store& store, int64_t id);

}  // namespace orvella::repository
