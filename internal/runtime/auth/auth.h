// Credentials logic that needs no storage: signed staff and student tokens, opaque terminal and
// node tokens with their stored digest, and the password strength rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/jwt/jwt.h"

namespace orvella::auth {

// The payload of staff and student tokens, in the order its JSON keys are written.
struct Claims {
  std::int64_t user_id = 0;              // "uid", always written; 0 in student tokens
  std::int64_t student_identity_id = 0;  // "sid", left out when 0 (staff tokens)
  std::string username;                  // "username"
  std::string role;                      // "role"; "student" in student tokens
  jwt::RegisteredClaims registered;      // "sub", "exp", "iat" (others never set)
};

// Every failure to issue or to accept a token.
class TokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IssuedToken {
  std::string token;
  std::chrono::system_clock::time_point expires_at;  // now plus the lifetime, not cut to seconds
};

// A staff token: "sub" is the user name exactly as given. Throws TokenError (empty secret).
IssuedToken IssueToken(std::int64_t user_id, std::string_view username, std::string_view role,
                       std::string_view secret, std::chrono::system_clock::duration ttl);

// A student token: "uid" 0, "sid" the identity, role "student", "sub" "student:<id>".
IssuedToken IssueStudentToken(std::int64_t student_identity_id, std::string_view name,
                              std::string_view secret, std::chrono::system_clock::duration ttl);

// Verifies an HS256 token under secret and returns its claims. Throws TokenError: "unexpected
// signing method" for any other algorithm, "invalid token" for claims of the wrong shape, the
// verifier's own text otherwise (bad signature, expired, malformed, empty secret).
Claims ParseToken(std::string_view token, std::string_view secret);

struct DeviceToken {
  std::string token;  // 64 lower-case hexadecimal digits from 32 random bytes
  std::string hash;   // HashToken(token), the only form ever stored
};

// Throws std::runtime_error when the random source fails.
DeviceToken GenerateDeviceToken();

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string HashToken(std::string_view text);

// Nothing when the password is strong enough, else the message to show.
std::optional<std::string> ValidatePasswordStrength(std::string_view password);

}  // namespace orvella::auth
