// Verification of terminal tokens issued by the maker's cloud: HS256 JSON Web Tokens under a key
// shared through the environment. The server never issues them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/jwt/jwt.h"

namespace orvella::cloudauth {

inline constexpr char kDeviceTokenType[] = "orvella_device";

struct DeviceClaims {
  std::string typ;                   // "typ", must be "orvella_device"
  std::string school;                // "school", carried, not checked
  jwt::RegisteredClaims registered;  // "sub" is the terminal's device ID
};

// The refusal of a token; the text is "invalid device token" or "invalid device claims".
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The shared key: the value, exactly as set, of the first of ORVELLA_CLOUD_TOKEN_SECRET,
// ORVELLA_DEVICE_TOKEN_SECRET and ADMIN_SESSION_SECRET that is not blank once trimmed; nothing
// when none is. Read from the environment at every call.
std::optional<std::string> Secret();

// The claims of a valid token. Throws Error. Matching "sub" against the device ID the terminal
// claims is the caller's step.
DeviceClaims VerifyDeviceToken(std::string_view token);

}  // namespace orvella::cloudauth
