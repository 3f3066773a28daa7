// The heartbeat a terminal sends at short intervals and the bandwidth test an administrator asks
// terminals to run.
#include <chrono>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/terminals/heartbeat/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/devicesession/device_session.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/labs/device_telemetry.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/device_swap.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/session_seat_flag.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/terminals/sessionpayload/session_payload.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::terminals::heartbeat {
namespace {

// The test payload: 1 MiB in which byte i is i mod 256.
constexpr size_t kBandwidthPayloadBytes = 1 << 20;

std::string BandwidthPayload() {
  std::string out(kBandwidthPayloadBytes, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i & 0xFF);
  return out;
}

// The heartbeat body. Every key is optional; a body that cannot be read counts as empty.
struct HeartbeatRequest {
  std::string app_version;
  std::optional<std::string> hardware_status;   // the JSON value as sent
  std::optional<std::string> system_inventory;  // the JSON value as sent
};

HeartbeatRequest BindHeartbeat(const web::Context& c) {
  HeartbeatRequest req;
  web::Binder b(c.req().body);
  web::json hardware, inventory;
  b.Text("app_version", req.app_version);
  b.Raw("hardware_status", hardware);
  b.Raw("system_inventory", inventory);
  if (!b.Ok()) return {};
  if (!hardware.is_null()) req.hardware_status = hardware.dump();
  if (!inventory.is_null()) req.system_inventory = inventory.dump();
  return req;
}

// Runs a step whose failure the reply leaves out.
template <class F>
void BestEffort(const char* what, std::string_view device_id, F&& f) {
  try {
    f();
  } catch (const redis::Unavailable&) {
    // Redis is known to be down; the client reported the outage once.
  } catch (const std::exception& e) {
    log::Warn(what, {{"device_id", std::string(device_id)}, {"error", pg::ErrorMessage(e)}});
  }
}

// The terminal's session context; none when it has no session or the session cannot be read
// (the reply then goes without one, the cause logged).
std::optional<repository::DeviceSessionBind> SessionContextOrNone(
    repository::Store& store, const repository::ClientDevice& dev,
    repository::RunningSessionRead* running = nullptr) {
  try {
    return repository::GetDeviceSessionContext(store, dev, running);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    log::Warn("heartbeat session lookup failed",
              {{"device_id", dev.device_id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

}  // namespace

void Handler::Heartbeat(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  const std::string& id = dev.device_id;
  const HeartbeatRequest req = BindHeartbeat(c);

  // The write, the site name and the reads that find the terminal's session go out together:
  // one round trip to the database.
  c.SetFailText("update heartbeat failed");
  std::shared_ptr<repository::SentDeviceHeartbeat> written = repository::SendDeviceHeartbeat(
      store, id, req.app_version, req.hardware_status, req.system_inventory);
  std::shared_ptr<repository::SentConfig> site = repository::SendDefaultExamSiteName(store);
  // The running session's upload-priority seats, read beside the session itself (the usual
  // policy of a terminal in a lesson) instead of a round trip after it.
  std::shared_ptr<repository::SentRunningPrioritySeats> priority =
      repository::SendRunningSessionPrioritySeats(store, id);
  repository::RunningSessionRead running;
  std::optional<repository::DeviceSessionBind> bind = SessionContextOrNone(store, dev, &running);
  repository::ReadDeviceHeartbeat(*written);
  std::optional<repository::RunningPrioritySeats> priority_seats;
  try {
    priority_seats = repository::ReadRunningSessionPrioritySeats(*priority);
  } catch (const std::exception& e) {
    if (pg::IsUnavailable(e)) throw;
    // read again below, on its own, where the policy needs it
    log::Warn("read upload priority seats failed",
              {{"device_id", id}, {"error", pg::ErrorMessage(e)}});
  }

  // Written by the tracker's own thread: a slow Redis never holds the heartbeat.
  online.QueueOnline(id);

  web::ojson out = web::ojson::object();
  out["ok"] = true;
  const std::string school = repository::ReadDefaultExamSiteName(*site);
  if (!school.empty()) out["school_name"] = school;

  // The upload policy of the terminal's running session, else of the session it belongs to
  // (unless that is an exam round still waiting), else the policy without a session.
  auto policy_for = [&](int64_t session_id, const std::string& seat_no) {
    return upload.UploadPolicyForSession(session_id, seat_no);
  };
  std::optional<web::ojson> policy;
  // The terminal's row in its running session as read: none found (false), found, or unknown
  // after a failed read (nullopt).
  std::optional<bool> in_session;
  std::optional<int64_t> session_seat;
  if (running.row) {
    in_session = true;
    session_seat = running.row->device.seat_id;
    if (priority_seats && priority_seats->session_id == running.row->session.id) {
      policy = upload.UploadPolicyWithSeats(running.row->session.id, running.row->device.seat_no,
                                            std::move(priority_seats->seats));
    } else {
      policy = policy_for(running.row->session.id, running.row->device.seat_no);
    }
  } else {
    if (running.read) in_session = false;
    if (bind && !bind->pending) policy = policy_for(bind->session.id, bind->device.seat_no);
  }
  out["upload_policy"] = policy ? std::move(*policy) : upload.Policy();

  // While Redis is known to be down the flag is not asked for (the client reported the outage
  // once); the check saves a refusal's exception on every heartbeat of the outage.
  bool pending = false;
  if (!online.Refusing()) {
    BestEffort("read bandwidth flag failed", id, [&] { pending = online.IsBandwidthPending(id); });
  }
  if (pending) {
    out["bandwidth_test_pending"] = true;
    out["bandwidth_test_url"] = "/api/v1/device/bandwidth-test/payload";
  }

  // The terminal's session row follows a seat change, then its session is found again. The
  // guard's read of the terminal stands: a heartbeat changes nothing of its seat.
  const repository::ClientDevice& row = dev;
  const bool row_elsewhere = !in_session || (*in_session && session_seat != row.seat_id);
  if (row.seat_id && row.lab_id && row_elsewhere) {
    // The row query joins the seat: a room means the seat exists, with this number.
    repository::Seat seat;
    seat.id = *row.seat_id;
    seat.lab_id = *row.lab_id;
    seat.seat_no = row.seat_no;
    BestEffort("relocate session row failed", id,
               [&] { repository::RelocateDeviceInRunningSession(store, id, seat); });
    bind = SessionContextOrNone(store, dev);
  }
  if (bind) {
    out["active_session"] = session_payload.Build(id, *bind, &c.req());
  } else if (row.seat_id && row.lab_id) {
    session_payload.AttachDeviceMedia(out, *row.lab_id, *row.seat_id);
  }
  c.JSON(200, out);
}

void Handler::BandwidthTestPayload(web::Context& c) const {
  static const std::string kPayload = BandwidthPayload();
  c.Data(200, "application/octet-stream", kPayload);
}

void Handler::ReportBandwidth(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  int64_t bytes = 0, duration_ms = 0;
  std::optional<int64_t> payload_size;  // accepted, not used
  web::Binder b(c);
  b.Int("bytes", bytes).Required();
  b.Int("duration_ms", duration_ms).Required();
  b.Int("payload_size", payload_size);
  if (!b.Ok()) return b.Fail();
  if (duration_ms <= 0) throw web::HttpError(400, "invalid duration");

  const double mbps = static_cast<double>(bytes) * 8.0 / static_cast<double>(duration_ms) / 1000.0;
  web::ojson result{{"mbps", mbps},
                    {"bytes", bytes},
                    {"duration_ms", duration_ms},
                    {"tested_at", text::FormatRFC3339(std::chrono::system_clock::now())}};
  c.SetFailText("save failed");
  repository::UpdateDeviceBandwidthResult(store, dev.device_id, result.dump());
  BestEffort("clear bandwidth flag failed", dev.device_id,
             [&] { online.ClearBandwidthPending(dev.device_id); });
  c.JSON(200, web::ojson{{"mbps", mbps}});
}

}  // namespace orvella::features::terminals::heartbeat
