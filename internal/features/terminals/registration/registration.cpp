// Registration: how a terminal gets its local token. Three ways in (by the serial an
// administrator entered on a seat, by a room's seat number, or without a seat) run one core that
// issues a fresh token, writes the terminal's row, binds it to the seat with at most one active
// terminal per seat, moves its row inside a running session and tells the node synchronisation.
//
// A device ID that is already registered, active or displaced, registers again only with that
// terminal's current token (or a cloud-issued token for it): a stranger cannot take over a
// terminal's identity. A terminal keeps its token when it loses its seat (a takeover, an
// administrator's allow-swap); one that lost its token is registered again by an administrator,
// whose name and password come with the registration by the seat's serial. First registrations
// of a new ID are open.
// Taking over a seat another active terminal holds needs a teacher's or administrator's name and
// password in the request (wrong attempts limited per name and per terminal); the seat's holder
// is displaced and its push connection closed. A refused registration writes nothing: the
// displacement of a seat's former holder and the binding run in one transaction after every
// check. That transaction checks the status again under the terminal's row lock, which an
// administrator's disable also takes: a terminal disabled meanwhile is refused as one disabled
// before.
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/terminals/registration/handler.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/device_swap.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/seat_no.h"
#include "internal/repository/roster/student_installs.h"
#include "internal/repository/sessions/device_swap.h"
#include "internal/repository/sessions/session_event.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/cloudauth/cloudauth.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/pusher.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::terminals::registration {
namespace {

using repository::ClientDevice;
using repository::Seat;

// The refusal of a disabled terminal's registration.
constexpr char kDeviceDisabledText[] = "device disabled";

// What the three endpoints hand the core.
struct Registration {
  std::string device_id;  // trimmed
  std::string serial;
  std::string device_name;
  std::string platform;
  std::string app_version;
  std::optional<Seat> seat;
  bool takeover = false;
  // Registration by serial only: an administrator's name and password typed in at the terminal,
  // which stand in for the current token of a registered device ID.
  std::string admin_username;
  std::string admin_password;
};

// The device ID's rule: 3 to 128 characters as sent, and not blank (it is stored trimmed).
void BindDeviceID(web::Binder& b, std::string& out) {
  b.Text("device_id", out)
      .Required()
      .MinLen(3)
      .MaxLen(128)
      .Check("required", [](const std::string& v) { return !text::TrimSpace(v).empty(); });
}

// A best-effort step after the registration is stored: its failure is logged, never answered.
template <class F>
void AfterRegistration(const char* step, const std::string& device_id, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn(step, {{"device_id", device_id}, {"error", pg::ErrorMessage(e)}});
  }
}

bool SeesOnline(online::Tracker& tracker, const std::string& device_id) {
  try {
    return tracker.IsOnline(device_id);
  } catch (const std::exception& e) {
    log::Warn("read terminal presence failed",
              {{"device_id", device_id}, {"error", std::string(e.what())}});
    return false;  // presence unknown: offline
  }
}

// Why the request does not carry the current token of a registered terminal (the local
// token's hash, or a cloud-issued token whose subject is the device ID), in the 401 of the
// terminal guard's strict form; none when it does. A row without a local token has none to
// match: only a cloud-issued token passes.
std::optional<web::HttpError> TokenRefusal(const web::Context& c, const std::string& device_id,
                                           const std::string& token_hash,
                                           std::string_view cloud_key) {
  const std::string token = middleware::DeviceBearerToken(c.req());
  if (token.empty()) return web::HttpError(401, middleware::kMissingDeviceCredentials);
  if (!token_hash.empty() && crypto::ConstantTimeEquals(auth::HashToken(token), token_hash)) {
    return std::nullopt;
  }
  try {
    if (cloudauth::VerifyDeviceToken(token, cloud_key).registered.subject == device_id) {
      return std::nullopt;
    }
  } catch (const cloudauth::Error&) {
    // a token that does not verify is a wrong token
  } catch (const std::exception& e) {
    // so is one that cannot be checked
    log::Warn("verify device token failed",
              {{"device_id", device_id}, {"error", std::string(e.what())}});
  }
  return web::HttpError(401, middleware::kInvalidToken);
}

// A registered device ID without its current token: only an administrator's name and password
// (registration by serial) let it register again; checked as every staff credential typed in at
// a terminal is, wrong attempts counted. Without them the token's refusal stands.
void RequireAdministrator(const Handler& h, const Registration& in, web::HttpError refusal) {
  if (text::TrimSpace(in.admin_username).empty() && in.admin_password.empty()) throw refusal;
  if (h.teacher_check.Verify(in.device_id, in.admin_username, in.admin_password).role != "admin") {
    throw web::HttpError(403, "permission denied");
  }
}

web::ojson RegistrationReply(const std::string& token, const ClientDevice& row) {
  web::ojson j = web::ojson::object();
  j["client_token"] = token;
  j["auth_mode"] = "local";
  j["device_id"] = row.device_id;
  j["seat_bound"] = row.seat_id.has_value();
  if (row.seat_id) j["seat_id"] = *row.seat_id;
  if (!row.seat_no.empty()) j["seat_no"] = row.seat_no;
  if (row.lab_id) j["lab_id"] = *row.lab_id;
  if (!text::TrimSpace(row.lab_name).empty()) j["lab_name"] = row.lab_name;
  return j;
}

// The registration core. Refusals are thrown as HttpError; a failed step names its 500 text.
web::ojson RegisterCore(const Handler& h, web::Context& c, const Registration& in) {
  repository::Store& store = h.store;

  // 1. The existing row: a disabled terminal is refused, any other proves itself by its token.
  c.SetFailText("lookup device failed");
  std::optional<repository::DeviceWithToken> existing;
  try {
    existing = repository::GetDeviceWithToken(store, in.device_id);
  } catch (const repository::NotFound&) {
    // a new terminal: registered below
  }
  if (existing) {
    if (existing->device.status == repository::kDeviceDisabled) {
      throw web::HttpError(403, kDeviceDisabledText);
    }
    if (std::optional<web::HttpError> refusal =
            TokenRefusal(c, in.device_id, existing->token_hash, h.cloud_token_secret)) {
      RequireAdministrator(h, in, std::move(*refusal));
    }
  }

  // 2. A fresh token; only its hash is stored.
  c.SetFailText("generate token failed");
  const auth::DeviceToken token = auth::GenerateDeviceToken();

  // 3-5. The row, and with a seat its binding, in one transaction.
  repository::DeviceRegistration reg;
  reg.device_id = in.device_id;
  reg.device_sn = in.serial;
  reg.device_name = in.device_name;
  reg.platform = in.platform;
  reg.app_version = in.app_version;
  reg.token_hash = token.hash;
  ClientDevice row;
  std::vector<std::string> displaced;
  c.SetFailText("register device failed");
  if (in.seat) {
    const std::optional<int64_t> previous_seat = existing ? existing->device.seat_id : std::nullopt;
    reg.seat_id = in.seat->id;
    try {
      displaced = repository::RegisterDeviceAtSeat(store, reg, *in.seat, previous_seat);
    } catch (const repository::DeviceDisabled&) {
      throw web::HttpError(403, kDeviceDisabledText);
    } catch (const repository::BindSeatFailed&) {
      c.SetFailText("bind seat failed");
      throw;
    }
    try {
      row = repository::GetDeviceByDeviceID(store, in.device_id);
    } catch (const std::exception& e) {
      // The registration is stored; answer from what was written.
      log::Warn("read back registered device failed",
                {{"device_id", in.device_id}, {"error", pg::ErrorMessage(e)}});
      row.device_id = in.device_id;
      row.device_sn = in.serial;
      row.status = repository::kDeviceActive;
      row.seat_id = in.seat->id;
      row.seat_no = in.seat->seat_no;
      row.lab_id = in.seat->lab_id;
    }
  } else {
    try {
      row = repository::RegisterDevice(store, reg);
    } catch (const repository::DeviceDisabled&) {
      throw web::HttpError(403, kDeviceDisabledText);
    }
  }

  // What follows never fails the registration. A displaced holder ends its practice and its
  // push connection closes after that message.
  for (const std::string& holder : displaced) {
    if (SeesOnline(h.online, holder)) h.push.SendCommand(holder, "end_practice");
    h.push.Disconnect(holder);
  }
  // 6. The terminal's app installation is a laboratory one.
  AfterRegistration("link install to device failed", in.device_id, [&] {
    repository::LinkStudentInstallToDevice(store, in.device_id, in.device_id);
  });
  // 7. The node's terminal figures changed.
  h.sync.NotifyDeviceStatsChanged();
  // 8. The terminal's row in a running session follows it to the seat; a takeover hands the
  // seat's row of the seat's running session to it.
  if (in.seat) {
    AfterRegistration("relocate device in session failed", in.device_id, [&] {
      repository::RelocateDeviceInRunningSession(store, in.device_id, *in.seat);
    });
    if (in.takeover) {
      std::optional<int64_t> session;
      AfterRegistration("find session of seat failed", in.device_id,
                        [&] { session = repository::ActiveSessionIDForSeat(store, in.seat->id); });
      if (session) {
        AfterRegistration("rebind session device failed", in.device_id, [&] {
          repository::RebindSessionDevice(store, *session, in.seat->id, in.device_id);
        });
        AfterRegistration("append device swap event failed", in.device_id, [&] {
          web::ojson payload{{"seat_no", in.seat->seat_no},
                             {"new_device", in.device_id},
                             {"session_id", *session}};
          repository::AppendSessionEvent(store, *session, repository::session_event::kDeviceSwap,
                                         std::nullopt, payload.dump());
        });
      }
    }
  }
  // 9. Online from now on.
  AfterRegistration("mark device online failed", in.device_id,
                    [&] { h.online.MarkOnline(in.device_id); });

  // 10.
  web::ojson reply = RegistrationReply(token.token, row);
  AttachSchoolMeta(reply, repository::DefaultExamSiteName(store));
  return reply;
}

}  // namespace

void AttachSchoolMeta(web::ojson& reply, std::string_view site_name) {
  std::string name = text::TrimSpace(site_name);
  if (!name.empty()) reply["school_name"] = std::move(name);
}

void Handler::Register(web::Context& c) const {
  Registration in;
  std::string serial;
  web::Binder b(c);
  BindDeviceID(b, in.device_id);
  b.Text("device_sn", serial).Required().MaxLen(128);
  b.Text("device_name", in.device_name).MaxLen(256);
  b.Text("platform", in.platform).Required().MaxLen(32);
  b.Text("app_version", in.app_version).MaxLen(32);
  b.Text("teacher_username", in.admin_username).MaxLen(64);
  b.Text("teacher_password", in.admin_password).MaxLen(128);
  if (!b.Ok()) return b.Fail();
  in.device_id = text::TrimSpace(in.device_id);
  in.serial = text::TrimSpace(serial);

  c.SetFailText("lookup seat failed");
  try {
    in.seat = repository::FindSeatBySN(store, in.serial);
  } catch (const repository::SeatSNNotBound&) {
    throw web::HttpError(403, "device_sn not bound to any seat");
  }
  c.JSON(200, RegisterCore(*this, c, in));
}

void Handler::RegisterBySeat(web::Context& c) const {
  Registration in;
  int64_t lab_id = 0;
  std::string seat_no;
  web::Binder b(c);
  BindDeviceID(b, in.device_id);
  b.Int("lab_id", lab_id).Required();
  b.Text("seat_no", seat_no).Required().MaxLen(32);
  b.Text("device_name", in.device_name).MaxLen(256);
  b.Text("platform", in.platform).Required().MaxLen(32);
  b.Text("app_version", in.app_version).MaxLen(32);
  b.Bool("takeover", in.takeover);
  std::string teacher_username, teacher_password;
  b.Text("teacher_username", teacher_username).MaxLen(64);
  b.Text("teacher_password", teacher_password).MaxLen(128);
  if (!b.Ok()) return b.Fail();
  in.device_id = text::TrimSpace(in.device_id);
  seat_no = repository::NormalizeSeatNo(seat_no);

  c.SetFailText("lookup seat failed");
  try {
    in.seat = repository::FindSeatByLabAndSeatNo(store, lab_id, seat_no);
  } catch (const repository::NotFound&) {
    throw web::HttpError(404, "seat not found");
  }
  in.serial = text::TrimSpace(in.seat->device_sn);
  if (in.serial.empty()) in.serial = "SEAT-" + seat_no;

  // The seat's holder; a failed read counts as none.
  std::optional<ClientDevice> holder;
  try {
    holder = repository::GetActiveDeviceForSeat(store, in.seat->id);
  } catch (const repository::NotFound&) {
    // no holder
  } catch (const std::exception& e) {
    // counted as none (see above)
    log::Warn("read seat holder failed",
              {{"seat_id", in.seat->id}, {"error", pg::ErrorMessage(e)}});
  }
  if (holder && holder->device_id != in.device_id) {
    // A takeover is a teacher's or administrator's act: without their credentials it is refused
    // as a registration without takeover is.
    const bool vouched =
        in.takeover && (!text::TrimSpace(teacher_username).empty() || !teacher_password.empty());
    if (!vouched) {
      throw web::HttpError::WithBody(
          409, web::ojson{{"error", "seat_occupied"},
                          {"occupied_device_id", holder->device_id},
                          {"occupied_online", SeesOnline(online, holder->device_id)}});
    }
    teacher_check.Verify(in.device_id, teacher_username, teacher_password);
  }
  c.JSON(200, RegisterCore(*this, c, in));
}

void Handler::Connect(web::Context& c) const {
  Registration in;
  web::Binder b(c);
  BindDeviceID(b, in.device_id);
  b.Text("device_name", in.device_name).MaxLen(256);
  b.Text("platform", in.platform).Required().MaxLen(32);
  b.Text("app_version", in.app_version).MaxLen(32);
  if (!b.Ok()) return b.Fail();
  in.device_id = text::TrimSpace(in.device_id);
  in.serial = repository::CutSerial("UNBOUND-" + in.device_id);
  c.JSON(200, RegisterCore(*this, c, in));
}

void Handler::Verify(web::Context& c) const {
  const middleware::DeviceCredentials cred = middleware::ParseDeviceCredentials(c.req());
  if (!cred.present()) throw web::HttpError(401, middleware::kMissingDeviceCredentials);
  const middleware::DeviceCheck check =
      middleware::CheckDevice(store, cred.device_id, cred.token, cloud_token_secret);
  web::ojson reply{
      {"allowed", check.accepted}, {"reason", check.refusal}, {"device_id", cred.device_id}};
  if (check.device) {
    reply["seat_no"] = check.device->seat_no;
    reply["lab_name"] = check.device->lab_name;
  }
  AttachSchoolMeta(reply, repository::DefaultExamSiteName(store));
  c.JSON(200, reply);
}

}  // namespace orvella::features::terminals::registration
