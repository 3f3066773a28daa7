#include "internal/services/media/mediaserver/gateway.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "pkg/text/text.h"
#include "platform/fiber/fiber.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"

namespace orvella::media {
namespace {

using nlohmann::json;

std::string TrimSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string Esc(std::string_view s) { return httpclient::QueryEscape(s); }

Producer ReadProducer(const json& entry) {
  Producer p;
  if (!entry.is_object()) return p;
  p.object = true;
  auto it = entry.find("url");
  if (it == entry.end() || it->is_null()) return p;
  p.has_url = true;
  p.url_is_text = it->is_string();
  p.url = text::TrimSpace(p.url_is_text ? it->get<std::string>() : it->dump());
  return p;
}

// The first producer of the listed stream, or nothing.
std::optional<Producer> FirstProducer(const StreamList& list, std::string_view name) {
  auto it = list.find(std::string(name));
  if (it == list.end() || !it->second.producers_list || it->second.producers.empty()) {
    return std::nullopt;
  }
  const Producer& first = it->second.producers.front();
  if (!first.object) return std::nullopt;
  return first;
}

// A producer without a URL has one that is not empty and matches nothing.
bool Matches(const Producer& p, std::string_view source) {
  if (!p.has_url) return false;
  std::string src = text::TrimSpace(source);
  return !p.url.empty() && !src.empty() && p.url != kPushPlaceholder && p.url == src;
}

bool ReadyForPush(const StreamInfo& info) {
  if (!info.producers_list || info.producers.empty()) return true;
  return std::any_of(info.producers.begin(), info.producers.end(), [](const Producer& p) {
    if (!p.object || !p.has_url) return false;
    return p.url.empty() || p.url == kPushPlaceholder ||
           (p.url.starts_with("rtsp://") && !Gateway::IsSelfPullURL(p.url));
  });
}

bool BrokenPlaceholder(const StreamInfo& info) {
  return std::any_of(info.producers.begin(), info.producers.end(), [](const Producer& p) {
    return p.object && p.url_is_text && Gateway::IsSelfPullURL(p.url);
  });
}

std::string Quoted(std::string_view s) { return json(std::string(s)).dump(); }

}  // namespace

StreamList ParseStreamList(std::string_view body) {
  json doc = json::parse(body);
  if (!doc.is_object()) throw std::runtime_error("stream list: not a JSON object");
  StreamList out;
  for (auto& [name, value] : doc.items()) {
    StreamInfo info;
    if (value.is_object()) {
      auto p = value.find("producers");
      if (p != value.end() && p->is_array()) {
        info.producers_list = true;
        info.producers.reserve(p->size());
        for (const json& entry : *p) info.producers.push_back(ReadProducer(entry));
      }
    } else if (!value.is_null()) {
      throw std::runtime_error("stream list: stream " + Quoted(name) + " is not a JSON object");
    }
    out.emplace(name, std::move(info));
  }
  return out;
}

Gateway::Gateway(std::string_view api_url, std::string_view public_url, bool enabled)
    : Gateway(api_url, public_url, enabled, Timing{}) {}

Gateway::Gateway(std::string_view api_url, std::string_view public_url, bool enabled, Timing timing)
    : base_url_(TrimSlashes(std::string(api_url))),
      public_base_url_(TrimSlashes(std::string(public_url.empty() ? api_url : public_url))),
      enabled_(enabled),
      timing_(timing) {}

Gateway::Reply Gateway::Call(const std::string& method, const std::string& url,
                             const CancelCheck& cancelled) const {
  httpclient::Request req;
  req.method = method;
  req.url = url;
  req.timeout = timing_.request_timeout;
  if (cancelled) req.cancelled = cancelled;
  httpclient::Response res = httpclient::Do(req);
  return {res.status, std::move(res.body)};
}

std::string Gateway::StreamsURL(std::string_view name) const {
  return base_url_ + "/api/streams?name=" + Esc(name);
}

Gateway::Reply Gateway::Put(std::string_view name, std::string_view source,
                            const CancelCheck& cancelled) const {
  return Call("PUT", StreamsURL(name) + "&src=" + Esc(source), cancelled);
}

void Gateway::Ping(const CancelCheck& cancelled) const {
  if (!enabled_) return;
  Reply r = Call("GET", base_url_ + "/api", cancelled);
  if (r.status >= 400) throw Error("go2rtc status " + std::to_string(r.status));
}

StreamList Gateway::ListStreams(const CancelCheck& cancelled) const {
  if (!enabled_) return {};
  return ParseStreamList(Call("GET", base_url_ + "/api/streams", cancelled).body);
}

bool Gateway::StreamExists(std::string_view name, const CancelCheck& cancelled) const {
  if (!enabled_ || name.empty()) return false;
  try {
    return ListStreams(cancelled).contains(std::string(name));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    log::Warn("stream list not read",
              {{"stream", std::string(name)}, {"error", std::string(e.what())}});
    return false;
  }
}

void Gateway::EnsureStream(std::string_view raw_name, std::string_view raw_source,
                           const CancelCheck& cancelled) const {
  if (!enabled_ || raw_source.empty()) return;
  const std::string name = text::TrimSpace(raw_name);
  const std::string source = text::TrimSpace(raw_source);
  if (name.empty()) return;

  std::optional<Producer> current;
  try {
    current = FirstProducer(ListStreams(cancelled), name);
  } catch (const std::exception& e) {
    log::Warn("stream list not read",
              {{"stream", std::string(name)}, {"error", std::string(e.what())}});
    current.reset();  // an unreadable list: create as if the stream were missing
  }
  if (current) {
    if (Matches(*current, source)) return;
    DeleteStream(name, cancelled);
  }

  Reply first = Put(name, source, cancelled);
  if (first.status < 400) return;
  if (StreamExists(name, cancelled) || AlreadyRegistered(first.body, name)) {
    DeleteStream(name, cancelled);
    Reply again = Put(name, source, cancelled);
    if (again.status < 400) return;
    throw Error("go2rtc ensure stream: " + std::to_string(again.status) + " " + again.body);
  }
  throw Error("go2rtc ensure stream: " + std::to_string(first.status) + " " + first.body);
}

void Gateway::EnsurePushStream(std::string_view name, const CancelCheck& cancelled) const {
  if (!enabled_ || name.empty()) return;
  StreamList list = ListStreams(cancelled);
  auto it = list.find(std::string(name));
  if (it != list.end()) {
    if (ReadyForPush(it->second) || !BrokenPlaceholder(it->second)) return;
    try {
      DeleteStream(name, cancelled);
    } catch (const httpclient::TransportError&) {
      // the slot is rebuilt below either way
    }
  }

  Reply r = Put(name, kPushPlaceholder, cancelled);
  if (r.status >= 400 && !AlreadyRegistered(r.body, name) && !StreamExists(name, cancelled)) {
    throw Error("go2rtc put push stream: " + std::to_string(r.status) + " " + r.body);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timing_.ready_wait;
  auto next_check = start;
  for (;;) {
    if (cancelled && cancelled()) throw Cancelled();
    if (StreamExists(name, cancelled)) return;
    next_check += timing_.ready_poll;
    if (next_check > deadline) break;
    // Sleep in short steps so that a cancelled caller is noticed soon.
    while (std::chrono::steady_clock::now() < next_check) {
      if (cancelled && cancelled()) throw Cancelled();
      auto left = next_check - std::chrono::steady_clock::now();
      fiber::SleepFor(
          std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
  }
  throw Error("go2rtc stream " + Quoted(name) + " not ready after restart");
}

void Gateway::DeleteStream(std::string_view name, const CancelCheck& cancelled) const {
  if (!enabled_) return;
  Call("DELETE", StreamsURL(name), cancelled);
}

Frame Gateway::FetchFrameJPEG(std::string_view raw_name, const CancelCheck& cancelled) const {
  if (!enabled_) throw Error("media disabled");
  const std::string name = text::TrimSpace(raw_name);
  if (name.empty()) throw Error("stream name required");
  httpclient::Request req;
  req.url = base_url_ + "/api/frame.jpeg?src=" + Esc(name);
  // The gateway's own client serves frames only when it allows at least 25 seconds.
  req.timeout = timing_.request_timeout >= std::chrono::milliseconds(25'000)
                    ? timing_.request_timeout
                    : timing_.frame_timeout;
  if (cancelled) req.cancelled = cancelled;
  httpclient::Response res;
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    throw Error(std::string("go2rtc frame: ") + e.what());
  }
  if (res.status < 400) {
    std::string type = res.headers.Get("Content-Type");
    return {std::move(res.body), type.empty() ? "image/jpeg" : type};
  }
  std::string reply = text::TrimSpace(res.body);
  throw Error("go2rtc frame failed: " +
              (reply.empty() ? "HTTP " + std::to_string(res.status) : reply));
}

bool Gateway::AlreadyRegistered(std::string_view reply, std::string_view name) {
  std::string trimmed = text::TrimSpace(reply);
  if (trimmed.empty() || name.empty()) return false;
  if (trimmed.find("\"" + std::string(name) + "\"") != std::string::npos) return true;
  json doc = json::parse(trimmed, nullptr, false);
  if (!doc.is_object()) return false;
  for (auto& [key, value] : doc.items()) {
    if (key.find(name) != std::string::npos) return true;
  }
  return false;
}

bool Gateway::IsSelfPullURL(std::string_view url) {
  std::string u = text::TrimSpace(url);
  return u.starts_with("rtsp://") &&
         (u.find("127.0.0.1") != std::string::npos || u.find("localhost") != std::string::npos) &&
         u.find("/lab_") != std::string::npos;
}

std::string Gateway::PublicPlaybackURL(std::string_view name) const {
  if (!enabled_ || name.empty()) return "";
  return public_base_url_ + "/stream.html?src=" + Esc(name);
}

std::string Gateway::PublicWebRTCPageURL(std::string_view name) const {
  std::string base = PublicPlaybackURL(name);
  return base.empty() ? base : base + "&mode=webrtc";
}

std::string Gateway::PublicSubWebRTCPageURL(std::string_view name) const {
  if (name.empty()) return "";
  return PublicWebRTCPageURL(std::string(name) + "_sub");
}

std::string Gateway::PublicStreamMP4URL(std::string_view name) const {
  if (!enabled_ || name.empty()) return "";
  return public_base_url_ + "/api/stream.mp4?src=" + Esc(name);
}

std::string Gateway::RTSPPublishBase(std::string_view host) {
  std::string h = text::TrimSpace(host);
  if (h.empty()) return "";
  if (!h.starts_with("rtsp://")) h = "rtsp://" + h;
  return TrimSlashes(std::move(h));
}

std::string Gateway::RTSPPublishURL(std::string_view host, std::string_view name) {
  std::string base = RTSPPublishBase(host);
  if (base.empty() || name.empty()) return "";
  return base + "/" + std::string(name);
}

}  // namespace orvella::media
