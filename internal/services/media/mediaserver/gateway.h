// The media server's client: the only code that talks to go2rtc's HTTP API. It lists, creates and
// deletes streams, fetches snapshot frames, and builds every public address that points at the
// media server and every RTSP publish address handed to terminals.
//
// Errors are exceptions: `media::Error` with the texts below, the HTTP client's TransportError
// and JSON errors as they come. Every call takes the caller's cancel check; a cancelled caller
// stops the request (httpclient::Aborted) and ends the wait for a push slot (`Cancelled`).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::media {

// A failure of the media server or of a request to it, with its text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The caller went away before the operation ended.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("context canceled") {}
};

// True when the caller is gone; an empty check never is.
using CancelCheck = std::function<bool()>;

// One producer of a listed stream, as far as the server reads it.
struct Producer {
  bool object = false;  // the entry is a JSON object
  bool has_url = false;
  bool url_is_text = false;
  std::string url;  // the text form of "url", blanks trimmed
};

// A listed stream: only its producers are read.
struct StreamInfo {
  bool producers_list = false;  // "producers" is present and a list
  std::vector<Producer> producers;
};

using StreamList = std::map<std::string, StreamInfo>;

struct Frame {
  std::string bytes;
  std::string content_type;
};

// The push slot's placeholder source: an RTSP source without an address.
inline constexpr char kPushPlaceholder[] = "rtsp:";

class Gateway {
 public:
  // Waiting for a push slot to be listed: how often the list is read and for how long.
  struct Timing {
    std::chrono::milliseconds request_timeout{10'000};
    std::chrono::milliseconds frame_timeout{30'000};
    std::chrono::milliseconds ready_poll{1'000};
    std::chrono::milliseconds ready_wait{8'000};
  };

  // Never fails and makes no request.
  Gateway(std::string_view api_url, std::string_view public_url, bool enabled);
  Gateway(std::string_view api_url, std::string_view public_url, bool enabled, Timing timing);

  bool enabled() const { return enabled_; }
  const std::string& base_url() const { return base_url_; }
  const std::string& public_base_url() const { return public_base_url_; }

  void Ping(const CancelCheck& cancelled = {}) const;
  StreamList ListStreams(const CancelCheck& cancelled = {}) const;
  // The stream exists (listed) and pulls exactly `source`.
  void EnsureStream(std::string_view name, std::string_view source,
                    const CancelCheck& cancelled = {}) const;
  // A push slot named `name` exists and is listed.
  void EnsurePushStream(std::string_view name, const CancelCheck& cancelled = {}) const;
  // Only a failure to make the request is an error.
  void DeleteStream(std::string_view name, const CancelCheck& cancelled = {}) const;
  Frame FetchFrameJPEG(std::string_view name, const CancelCheck& cancelled = {}) const;
  // Whether the stream is listed now; false when disabled, unnamed or the list can't be read.
  bool StreamExists(std::string_view name, const CancelCheck& cancelled = {}) const;

  // Public addresses; empty when disabled or the name is empty.
  std::string PublicPlaybackURL(std::string_view name) const;
  std::string PublicWebRTCPageURL(std::string_view name) const;
  std::string PublicSubWebRTCPageURL(std::string_view name) const;
  std::string PublicStreamMP4URL(std::string_view name) const;

  // RTSP publish addresses from the publish host setting; independent of the enabled flag.
  static std::string RTSPPublishBase(std::string_view host);
  static std::string RTSPPublishURL(std::string_view host, std::string_view name);

  // Whether a producer URL pulls a "lab_" stream from this same media server.
  static bool IsSelfPullURL(std::string_view url);
  // Whether the reply text of a refused creation says the stream is already registered.
  static bool AlreadyRegistered(std::string_view reply, std::string_view name);

 private:
  struct Reply {
    int status = 0;
    std::string body;
  };
  Reply Call(const std::string& method, const std::string& url, const CancelCheck& cancelled) const;
  Reply Put(std::string_view name, std::string_view source, const CancelCheck& cancelled) const;
  std::string StreamsURL(std::string_view name) const;

  std::string base_url_;
  std::string public_base_url_;
  bool enabled_ = false;
  Timing timing_;
};

// Decodes the media server's stream list (a JSON object of objects).
StreamList ParseStreamList(std::string_view body);

}  // namespace orvella::media
