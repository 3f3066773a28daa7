// A fake of the face verification service for tests: a real HTTP server on a free local port.
// POST /api/verify takes the multipart form the server sends ("reference_url", "threshold", the
// file "probe_image"), fetches the reference URL as the real service would, records the call and
// answers the scripted reply (by default {"ok":true,"similarity":0.93,"passed":true,
// "threshold":<sent>}). A reference that cannot be fetched (no 2xx) answers 422
// {"ok":false,"passed":false,"error":"reference_unavailable"} whatever is scripted. Anything else
// answers 404. One request per connection.
//
//   orvella::testing::FakeFaceService face;
//   face.SetReply(200, R"({"ok":true,"similarity":0.41,"passed":false})");
//   ... point face.base_url at face.BaseURL() ...
//   EXPECT_EQ(face.Calls().size(), 1u);
//
// Safe from any thread. Destroying it closes every connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvella::testing {

class FakeFaceService {
 public:
  struct Call {
    std::string content_type;
    std::string reference_url;
    std::string threshold;
    std::string probe;           // the probe image's bytes
    int reference_status = 0;    // of the reference fetch; 0 when it failed to connect
    std::string reference_body;  // the reference photo's bytes
  };

  FakeFaceService();
  ~FakeFaceService();
  FakeFaceService(const FakeFaceService&) = delete;
  FakeFaceService& operator=(const FakeFaceService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;

  // Every later verify call answers `status` with `body` (application/json).
  void SetReply(int status, std::string body);
  // Back to the default reply.
  void ClearReply();

  std::vector<Call> Calls() const;
  void ClearCalls();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvella::testing
