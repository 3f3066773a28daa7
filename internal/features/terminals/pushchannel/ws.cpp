#include "internal/features/terminals/pushchannel/handler.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/labs/device.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/cloudauth/cloudauth.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/hub.h"
#include "internal/services/media/push/notifier.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::features::terminals::pushchannel {

using push::Client;
using push::Hub;
using push::kTypeConnected;
using push::kTypePing;
using push::kTypePong;
using push::Marshal;
using push::NewEnvelope;
using push::SendQueue;

namespace {

// The token of the "Authorization" header.
std::string BearerToken(const web::Request& req) {
  std::string header = text::TrimSpace(req.headers.Get("Authorization"));
  if (header.size() >= 7 && header.compare(0, 7, "Bearer ") == 0) return header.substr(7);
  return header;
}

// The terminal's record when its token is accepted; else throws the 401 refusal.
repository::ClientDevice AuthenticateDevice(repository::Store& store, const DeviceCredentials& cred,
                                            std::string_view cloud_key) {
  repository::DeviceWithToken row;
  try {
    row = repository::GetDeviceWithToken(store, cred.device_id);
  } catch (const repository::NotFound&) {
    throw web::HttpError(401, kNotRegistered);
  } catch (const pg::PoolBusy&) {
    throw;  // the store is busy, not broken: 503 like every other request
  } catch (const std::exception& e) {
    log::Error("device lookup failed",
               {{"device_id", cred.device_id}, {"error", pg::ErrorMessage(e)}});
    throw web::HttpError(401, kLookupDeviceFailed);
  }
  if (row.device.status == repository::kDeviceDisabled) throw web::HttpError(401, kDeviceDisabled);
  bool accepted = !row.token_hash.empty() &&
                  crypto::ConstantTimeEquals(auth::HashToken(cred.token), row.token_hash);
  if (!accepted) {
    try {
      accepted =
          cloudauth::VerifyDeviceToken(cred.token, cloud_key).registered.subject == cred.device_id;
    } catch (const cloudauth::Error&) {
      accepted = false;  // a token that does not verify is a wrong token
    }
  }
  if (!accepted) throw web::HttpError(401, kInvalidToken);
  return std::move(row.device);
}

// Whether an inbound message is an envelope of type "ping": a JSON object whose "type" is
// exactly that text, with "v" and "ts" whole numbers when present.
bool IsPing(std::string_view data) {
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  for (const char* key : {"v", "ts"}) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null() && !it->is_number_integer()) return false;
  }
  auto type = j.find("type");
  return type != j.end() && type->is_string() && type->get_ref<const std::string&>() == kTypePing;
}

// Presence is best effort and written by the tracker's own thread: a slow Redis never holds a
// message of the connection.
void MarkOnline(online::Tracker& tracker, const std::string& device_id) {
  tracker.QueueOnline(device_id);
}

}  // namespace

web::ojson ToJSON(const ConnectedPayload& p) {
  return web::ojson{{"device_id", p.device_id}, {"lab_id", p.lab_id}, {"seat_no", p.seat_no}};
}

DeviceCredentials ParseCredentials(const web::Request& req) {
  DeviceCredentials out;
  out.device_id = text::TrimSpace(req.headers.Get("X-Device-ID"));
  if (out.device_id.empty()) out.device_id = text::TrimSpace(req.Query("device_id"));
  out.token = BearerToken(req);
  if (out.token.empty()) out.token = text::TrimSpace(req.Query("token"));
  return out;
}

web::WebSocketOptions ConnectionOptions() {
  web::WebSocketOptions o;
  o.read_limit = 4096;
  o.pong_wait = std::chrono::seconds(60);
  o.ping_period = std::chrono::seconds(45);
  o.write_wait = std::chrono::seconds(10);
  o.write_buffer = 1024;
  return o;
}

void Handler::DeviceWS(web::Context& c) const {
  DeviceCredentials cred = ParseCredentials(c.req());
  if (cred.device_id.empty() || cred.token.empty()) {
    throw web::HttpError(401, kMissingDeviceCredentials);
  }
  repository::ClientDevice device = AuthenticateDevice(store, cred, cloud_token_secret);
  if (!device.lab_id || *device.lab_id == 0) throw web::HttpError(403, kDeviceNotBoundToLab);

  std::shared_ptr<web::WebSocket> ws = c.UpgradeWebSocket(ConnectionOptions());
  if (!ws) return;  // the handshake failed and was answered; nothing is registered

  auto client = std::make_shared<Client>();
  client->device_id = device.device_id;
  client->lab_id = *device.lab_id;
  client->seat_no = device.seat_no;
  // The greeting goes on the queue while it is still private, so it is the first message.
  if (auto greeting = Marshal(NewEnvelope(
          kTypeConnected,
          ToJSON(ConnectedPayload{client->device_id, client->lab_id, client->seat_no})))) {
    client->send->TryPush(std::make_shared<const std::string>(std::move(*greeting)));
  }
  client->send->OnReady([weak = std::weak_ptr<web::WebSocket>(ws)] {
    if (auto socket = weak.lock()) socket->Wake();
  });

  Hub* h = &hub;
  online::Tracker* tracker = &online;
  web::WebSocketCallbacks callbacks;
  callbacks.next = [client]() {
    SendQueue::Taken t = client->send->Poll();
    web::WebSocketOut out;
    out.text = std::move(t.message);
    out.closed = t.closed;
    return out;
  };
  callbacks.on_message = [h, tracker, client](std::string_view data) {
    MarkOnline(*tracker, client->device_id);
    if (IsPing(data)) h->SendToDevice(client->device_id, NewEnvelope(kTypePong));
  };
  callbacks.on_close = [h, client] { h->Unregister(client); };

  h->Register(client);
  try {
    MarkOnline(*tracker, client->device_id);
    // No publishing instructions on connect.
    push.SyncDeviceSessionOnConnect(client->device_id);
  } catch (const std::exception& e) {
    log::Error("device session sync failed",
               {{"device_id", client->device_id}, {"error", pg::ErrorMessage(e)}});
  }
  ws->Run(std::move(callbacks));
}

void Handler::Stats(web::Context& c) const { c.JSON(200, ToJSON(hub.Stats())); }

}  // namespace orvella::features::terminals::pushchannel
