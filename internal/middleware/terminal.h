// The terminal guard. A terminal proves itself on every request with its device ID and a token:
// the local token of its last registration (stored only as its hash) or a token the maker's
// cloud issued for that device ID. The route table puts the guard in front of the terminal
// endpoints as middleware (RequireTerminal, one group per refusal form); the endpoint then reads
// the accepted terminal with Terminal(c). The guard refuses in one of three forms, which differ
// only in the status of each refusal:
//
//   refusal                          usual  strict  token
//   "missing device credentials"      401    401     401
//   "invalid_token"                   403    401     401
//   "not_registered"                  403    401     403
//   "device_disabled"                 403    403     403
//   "internal_error"                  403    403     403
//
// The body of every refusal is {"error": code}. The check reads the terminal's row once and
// writes nothing.
//
// The upload routes keep a fourth, older form of their own (kUpload): the device ID of the
// "X-Device-ID" header only, the locally stored token only (no cloud token); "missing device
// credentials" 401, "not_registered" 401, "device_disabled" 403, "invalid_token" 401, and a
// failed read 500 "lookup device failed".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/labs/device.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::middleware {

// Refusal codes.
inline constexpr char kMissingDeviceCredentials[] = "missing device credentials";
inline constexpr char kNotRegistered[] = "not_registered";
inline constexpr char kDeviceDisabled[] = "device_disabled";
inline constexpr char kInvalidToken[] = "invalid_token";
inline constexpr char kInternalError[] = "internal_error";
inline constexpr char kLookupDeviceFailed[] = "lookup device failed";

enum class RefusalForm {
  kUsual,   // most terminal endpoints
  kStrict,  // the catalogue reads, media objects, seat cameras and video sources
  kToken,   // heartbeat and stream registration
  kUpload,  // the upload routes: their own check (see above)
};

// The status of a refusal code in a form.
int RefusalStatus(RefusalForm form, std::string_view code);
// Throws web::HttpError(RefusalStatus(form, code)) with the body {"error": code}.
[[noreturn]] void Refuse(RefusalForm form, std::string_view code);

struct DeviceCredentials {
  std::string device_id;
  std::string token;
  // Both are non-empty.
  bool present() const { return !device_id.empty() && !token.empty(); }
};

// The token of the "Authorization" header, trimmed: what follows "Bearer " (exactly this case
// and one blank; not trimmed again), else the whole trimmed header.
std::string DeviceBearerToken(const web::Request& req);

// The device ID is the header "X-Device-ID", trimmed; only when that is empty, the "device_id"
// of the JSON body object, trimmed (a body that is missing or not an object gives none). The body
// stays as it is for the endpoint. The token is DeviceBearerToken.
DeviceCredentials ParseDeviceCredentials(const web::Request& req);

// The outcome of a check: accepted with the terminal's record, or the refusal code ("" when
// accepted). A disabled terminal's record comes back with its refusal.
struct DeviceCheck {
  bool accepted = false;
  std::string refusal;
  std::optional<repository::ClientDevice> device;
};

// Checks a device ID and token, in this order: no row refuses "not_registered" (a failed read
// "internal_error", logged; a busy or lost database is thrown on, see pg::IsUnavailable); status
// "disabled" refuses "device_disabled"; the token's hash equal to the stored one accepts; a
// token signed by the maker's cloud with `cloud_key` (auth.cloud_token_secret; empty: none is
// accepted) whose subject is the device ID byte for byte accepts; anything else refuses
// "invalid_token". A "displaced" terminal passes.
DeviceCheck CheckDevice(repository::Store& store, std::string_view device_id,
                        std::string_view token, std::string_view cloud_key);

// The check of the request's terminal in `form`, refusing by throwing web::HttpError. Returns
// the accepted terminal's record. An endpoint that must check something before the terminal
// (a body) calls it itself from a row of the open terminal group.
repository::ClientDevice RequireDevice(repository::Store& store, const web::Context& c,
                                       RefusalForm form, std::string_view cloud_key);

// The guard as a step of a route's chain: RequireDevice in `form`, the accepted terminal's
// record put in the request context.
web::Handler RequireTerminal(repository::Store& store, RefusalForm form,
                             std::string_view cloud_key);

// The terminal RequireTerminal accepted for this request. Throws std::logic_error on a row
// outside a terminal group (a mistake of the route table).
const repository::ClientDevice& Terminal(const web::Context& c);

}  // namespace orvella::middleware
