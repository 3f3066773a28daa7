// Photos of exam candidates: the download address of a candidate's photo. The subsystem is not
// built yet; the composition root gives the handlers UnavailablePhotos.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvella::candidatemedia {

class Photos {
 public:
  virtual ~Photos() = default;
  // A presigned download URL of the photo's object: "" when the key is empty or no URL can be
  // made; none while the service is off (the reply then has no photo key at all).
  virtual std::optional<std::string> ResolveURL(std::string_view object_key) = 0;
};

// No photo addresses: every answer is none. Logs "feature off" once when made.
class UnavailablePhotos : public Photos {
 public:
  UnavailablePhotos();
  std::optional<std::string> ResolveURL(std::string_view) override { return std::nullopt; }
};

}  // namespace orvella::candidatemedia
