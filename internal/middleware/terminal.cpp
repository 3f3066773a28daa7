/*
 * Authenticates a terminal from its request headers, or from the body for the device ID, against
 * the stored device row. CheckDevice decides and reports a refusal as a code, RequireDevice turns
 * that code into an exception whose status depends on the form, and RequireTerminal wraps it as a
 * chain step that leaves the record in the context for Terminal to read. The upload form branches
 * off early into its own check.
 */
#include "internal/middleware/terminal.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/cloudauth/cloudauth.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::middleware {
namespace {

// The upload routes' check: the header's device ID and the stored token only.
repository::ClientDevice RequireUploadDevice(repository::Store& store, const web::Context& c) {
  const std::string device_id = text::TrimSpace(c.req().headers.Get("X-Device-ID"));
  const std::string token = DeviceBearerToken(c.req());
  // Refuse does not return, so the code after each refusal can rely on the condition having
  // passed.
  if (device_id.empty() || token.empty()) Refuse(RefusalForm::kUpload, kMissingDeviceCredentials);
  repository::DeviceWithToken row;
  try {
    row = repository::GetDeviceWithToken(store, device_id);
  } catch (const repository::NotFound&) {
    Refuse(RefusalForm::kUpload, kNotRegistered);
  } catch (const std::exception& e) {
    if (pg::IsUnavailable(e)) throw;  // busy or gone, not broken: 503 like every request
    log::Error("device lookup failed", {{"device_id", device_id}, {"error", pg::ErrorMessage(e)}});
    Refuse(RefusalForm::kUpload, kLookupDeviceFailed);
  }
  if (row.device.status == repository::kDeviceDisabled) {
    Refuse(RefusalForm::kUpload, kDeviceDisabled);
  }
  // A row without a stored hash accepts no token; the empty test comes before the comparison.
  if (row.token_hash.empty() ||
      !crypto::ConstantTimeEquals(auth::HashToken(token), row.token_hash)) {
    Refuse(RefusalForm::kUpload, kInvalidToken);
  }
  return std::move(row.device);
}

}  // namespace

// The missing credentials code is settled first because it is 401 in every form. An invalid token
// in the kToken form gives 401, while not_registered in the same form falls through to 403. A code
// unknown to this function ends as 401 for uploads and 403 elsewhere.
int RefusalStatus(RefusalForm form, std::string_view code) {
  if (code == kMissingDeviceCredentials) return 401;
  if (form == RefusalForm::kUpload) {
    if (code == kLookupDeviceFailed) return 500;
    return code == kDeviceDisabled ? 403 : 401;
  }
  if (code == kInvalidToken) return form == RefusalForm::kUsual ? 403 : 401;
  if (code == kNotRegistered) return form == RefusalForm::kStrict ? 401 : 403;
  return 403;  // "device_disabled", "internal_error"
}

void Refuse(RefusalForm form, std::string_view code) {
  throw web::HttpError(RefusalStatus(form, code), code);
}

std::string DeviceBearerToken(const web::Request& req) {
  std::string header = text::TrimSpace(req.headers.Get("Authorization"));
  // The prefix is tested after trimming, so a header of just "Bearer " has shrunk to six
  // characters and comes back whole as the token "Bearer".
  if (header.size() >= 7 && header.compare(0, 7, "Bearer ") == 0) return header.substr(7);
  return header;
}

DeviceCredentials ParseDeviceCredentials(const web::Request& req) {
  DeviceCredentials out;
  out.device_id = text::TrimSpace(req.headers.Get("X-Device-ID"));
  if (out.device_id.empty()) {
    // The body is only read here, never consumed: the endpoint binds it again.
    web::Binder body(req.body);
    std::string id;
    body.Text("device_id", id);
    // A body that fails to bind leaves the ID empty, which the caller then refuses as missing
    // credentials rather than as a bad request.
    if (body.Ok()) out.device_id = text::TrimSpace(id);
  }
  out.token = DeviceBearerToken(req);
  return out;
}

DeviceCheck CheckDevice(repository::Store& store, std::string_view device_id,
                        std::string_view token, std::string_view cloud_key) {
  DeviceCheck out;
  repository::DeviceWithToken row;
  try {
    row = repository::GetDeviceWithToken(store, device_id);
  } catch (const repository::NotFound&) {
    out.refusal = kNotRegistered;
    return out;
  } catch (const std::exception& e) {
    if (pg::IsUnavailable(e)) throw;  // busy or gone, not broken: 503 like every request
    // The terminal protocol's own answer for a store that cannot be read.
    log::Error("device lookup failed",
               {{"device_id", std::string(device_id)}, {"error", pg::ErrorMessage(e)}});
    out.refusal = kInternalError;
    return out;
  }
  // Tested before the token, so a disabled terminal gets this answer even with a wrong token.
  if (row.device.status == repository::kDeviceDisabled) {
    out.refusal = kDeviceDisabled;
    out.device = std::move(row.device);
    return out;
  }
  bool accepted =
      !row.token_hash.empty() && crypto::ConstantTimeEquals(auth::HashToken(token), row.token_hash);
  // The cloud token is tried only after the local one has failed. Its subject must equal the
  // requested ID exactly: a token for "TERM-1" does not open "term-1".
  if (!accepted) {
    try {
      accepted = cloudauth::VerifyDeviceToken(token, cloud_key).registered.subject == device_id;
    } catch (const cloudauth::Error&) {
      accepted = false;  // a cloud token that does not verify is a wrong token
    }
  }
  if (!accepted) {
    // The device stays unset here, unlike in the disabled case, so callers must not read it after
    // this refusal.
    out.refusal = kInvalidToken;
    return out;
  }
  out.accepted = true;
  out.device = std::move(row.device);
  return out;
}

repository::ClientDevice RequireDevice(repository::Store& store, const web::Context& c,
                                       RefusalForm form, std::string_view cloud_key) {
  // The cloud key is not passed on, since uploads accept stored tokens only.
  if (form == RefusalForm::kUpload) return RequireUploadDevice(store, c);
  DeviceCredentials cred = ParseDeviceCredentials(c.req());
  if (!cred.present()) Refuse(form, kMissingDeviceCredentials);
  DeviceCheck check = CheckDevice(store, cred.device_id, cred.token, cloud_key);
  if (!check.accepted) Refuse(form, check.refusal);
  // The optional can be dereferenced because CheckDevice fills the device whenever it accepts.
  return std::move(*check.device);
}

web::Handler RequireTerminal(repository::Store& store, RefusalForm form,
                             std::string_view cloud_key) {
  // The store is captured by reference and must outlive the handler; the key is copied because the
  // view may point to text that is gone when requests arrive.
  return [&store, form, key = std::string(cloud_key)](web::Context& c) {
    // A refusal throws before Put, so the context holds a terminal only after acceptance.
    c.Put(RequireDevice(store, c, form, key));
  };
}

const repository::ClientDevice& Terminal(const web::Context& c) {
  // Looked up by type, which must match the type RequireTerminal puts in.
  const repository::ClientDevice* d = c.Find<repository::ClientDevice>();
  if (d == nullptr) throw std::logic_error("terminal endpoint outside a terminal route group");
  return *d;
}

}  // namespace orvella::middleware
