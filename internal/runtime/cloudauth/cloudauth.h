// Verification of terminal tokens issued by the maker's cloud: HS256 JSON Web Tokens under the key
// the configuration holds (auth.cloud_token_secret). The server never issues them.
#pragma once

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

// The claims of a valid token signed with `key` (the configured key, used as it is; empty: none
// is configured and every token refuses). Throws Error. Matching "sub" against the device ID the
// terminal claims is the caller's step.
DeviceClaims VerifyDeviceToken(std::string_view token, std::string_view key);

}  // namespace orvella::cloudauth
