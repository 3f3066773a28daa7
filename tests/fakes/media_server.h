// A fake of the go2rtc media server for tests: a real HTTP server on a free local port that
// speaks the part of go2rtc's API the server uses, keeps its streams in memory and records every
// request it gets, so tests can assert the calls.
//
//   orvella::testing::FakeMediaServer go2rtc;       // listening once constructed
//   go2rtc.AddStream("lab_1_seat_2_top", "rtsp://cam/1");
//   ... point media.go2rtc_api / media.recording.stream_base_url at go2rtc.BaseURL() ...
//   EXPECT_EQ(go2rtc.RequestsTo("/api/streams").size(), 1u);
//
// Routes:
//   GET    /api                  {"version": "fake"}
//   GET    /api/streams          {"<name>": {"producers": [{"url": "<src>"}], "consumers": []}}
//   PUT    /api/streams?name=&src=   creates or replaces the stream (src may be empty)
//   DELETE /api/streams?name= (or ?src=)  removes it; a missing stream is no error
//   GET    /api/frame.jpeg?src=  a small JPEG test picture; 404 "stream not found" when unknown
//   GET    /api/stream.mp4?src=  a fragmented MP4 (made once per process by the real ffmpeg from
//                                 its test pattern) at once, then the connection closes; or, with
//                                 HoldStreams(true), like a live stream: five seconds at once,
//                                 the rest paced over about 25 seconds, then open until the
//                                 client goes;
//                                 404 "stream not found" for a stream it does not have
//   GET    /api/ws?src=          the player websocket: a text message {"type":"mse",...}, then
//                                 binary pieces of the MP4 every 100 ms until the client goes;
//                                 404 "stream not found" for a stream it does not have
// Anything else answers 404. SetReply overrides the reply of one path; SetStall makes a path
// stall (a media server that never answers, or one that stops sending mid-reply).
//
// Safe from any thread. Destroying it closes every connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::testing {

class FakeMediaServer {
 public:
  struct Request {
    std::string method;
    std::string path;                           // without the query
    std::string query;                          // raw, without "?"
    std::map<std::string, std::string> params;  // decoded query parameters
    std::string body;
  };

  FakeMediaServer();
  ~FakeMediaServer();
  FakeMediaServer(const FakeMediaServer&) = delete;
  FakeMediaServer& operator=(const FakeMediaServer&) = delete;

  uint16_t Port() const;
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;

  // Every request so far, in arrival order (recorded once its head and body are read).
  std::vector<Request> Requests() const;
  // The requests to one path ("/api/stream.mp4"), in order.
  std::vector<Request> RequestsTo(std::string_view path) const;
  void ClearRequests();

  // The streams it has: name to source.
  std::map<std::string, std::string> Streams() const;
  bool HasStream(std::string_view name) const;
  void AddStream(std::string_view name, std::string_view source = "");
  void RemoveStream(std::string_view name);

  // Every later request to `path` gets this status and body (text/plain) instead of its own.
  void SetReply(std::string_view path, int status, std::string_view body = "");
  void ClearReply(std::string_view path);
  enum class Stall {
    kSilent,     // reads the request, then sends nothing until the client goes
    kAfterHead,  // sends a 200 head and the first bytes of the MP4, then nothing until it goes
  };
  // Every later request to `path` stalls so.
  void SetStall(std::string_view path, Stall mode);
  // Stalled requests whose client has not closed its connection yet.
  int StalledOpen() const;
  // Player websockets open right now.
  int OpenWebSockets() const;

  // Whether /api/stream.mp4 keeps the connection open after the sample until the client closes
  // it (like a live stream) instead of closing it.
  void HoldStreams(bool hold);
  // How many /api/stream.mp4 replies are being sent or held right now.
  int OpenStreams() const;

  // The MP4 that /api/stream.mp4 sends: a fragmented MP4 of 30 seconds of ffmpeg's test pattern
  // (H.264, 160x120, 10 frames a second, a key frame every half second), made once per process
  // with the ffmpeg found on PATH.
  // Throws std::runtime_error when ffmpeg cannot make it.
  static const std::string& SampleMP4();
  // A small JPEG made the same way.
  static const std::string& SampleJPEG();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The full path of a program found on PATH, or "" when there is none.
std::string FindOnPath(std::string_view program);

}  // namespace orvella::testing
