// The client of the outside face verification service: one call, POST <base>/api/verify with a
// multipart form (the reference photo's URL, the threshold and the probe image), answered by a
// JSON verdict. Every call has a deadline. Also the object key of a kept probe image.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::faceverify {

// The service's verdict. "passed" alone is what the service decided; "ok" says whether it could
// compare at all, "error" why not.
struct VerifyResponse {
  bool ok = false;
  double similarity = 0;
  bool passed = false;
  double threshold = 0;
  std::string error;
};

// Any failed call: no base URL ("face client not configured"), a transport failure or time-out,
// a status of 400 or above ("face verify http %d: %s" with the status and the body), a reply that
// is not the verdict.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// What the terminal endpoints call; tests of callers may stand in their own.
class Verifier {
 public:
  virtual ~Verifier() = default;
  virtual VerifyResponse Verify(const std::string& reference_url, std::string_view probe,
                                double threshold) const = 0;
};

class Client : public Verifier {
 public:
  static constexpr std::chrono::seconds kTimeout{60};

  // `base_url` without the path ("http://face:8000"); a trailing "/" is dropped.
  explicit Client(std::string base_url, std::chrono::milliseconds timeout = kTimeout);

  // Sends "reference_url", "threshold" (shortest decimal form) and the file "probe_image"
  // ("probe.jpg") and reads the whole reply. Throws Error.
  VerifyResponse Verify(const std::string& reference_url, std::string_view probe,
                        double threshold) const override;

 private:
  std::string base_url_;
  std::chrono::milliseconds timeout_;
};

// The reply body read as the verdict: a JSON object whose known keys have their types (absent
// keys stay at their zero value). Throws Error.
VerifyResponse ParseVerifyResponse(std::string_view body);

// "face-verify/<task>/<session>/<uuid><ext>": an empty extension is ".jpg", one without a leading
// point gets one.
std::string BuildProbeObjectKey(int64_t task_id, int64_t session_id, std::string_view uuid,
                                std::string_view ext = ".jpg");

}  // namespace orvella::faceverify
