// Compact JSON Web Tokens signed with HMAC-SHA-256 (HS256): signing and verification.
//
// Verification follows the compact JWS rules: three base64url segments without padding, a header
// whose "alg" names a known algorithm, a constant-time signature check, then the time claims with
// no leeway ("exp": now strictly before it; "nbf": now not before it; "iat" is not checked).
// Only HS256 is accepted; any other known algorithm, "none" included, is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::jwt {

enum class ErrorCode {
  kMalformed,            // wrong segment count, bad base64, bad JSON, a claim of the wrong type
  kUnknownAlgorithm,     // "alg" missing or not an algorithm name
  kUnexpectedAlgorithm,  // a known algorithm other than HS256
  kEmptyKey,             // signing or verifying with an empty key
  kSignatureInvalid,
  kExpired,
  kNotValidYet,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

// The registered claims; empty texts, an empty audience and unset times are left out of a payload.
// Times are NumericDate values: whole seconds since the Unix epoch.
struct RegisteredClaims {
  std::string issuer;                      // "iss"
  std::string subject;                     // "sub"
  std::vector<std::string> audience;       // "aud"
  std::optional<std::int64_t> expires_at;  // "exp"
  std::optional<std::int64_t> not_before;  // "nbf"
  std::optional<std::int64_t> issued_at;   // "iat"
  std::string id;                          // "jti"
};

// Reads the registered claims of a decoded payload object. "aud" may be one text or a list of
// texts; null counts as absent; a fractional time is cut down to the second. Throws
// Error(kMalformed) for a claim of the wrong type.
RegisteredClaims ReadRegisteredClaims(const nlohmann::json& payload);

// Appends the present registered claims to payload in the order iss, sub, aud, exp, nbf, iat, jti.
void WriteRegisteredClaims(const RegisteredClaims& claims, nlohmann::ordered_json& payload);

// NumericDate of a time point: whole seconds since the epoch, cut down.
std::int64_t ToNumericDate(std::chrono::system_clock::time_point t);

// Signs payload (serialised in its own key order) with header {"alg":"HS256","typ":"JWT"}.
// Throws Error(kEmptyKey) for an empty key.
std::string SignHS256(const nlohmann::ordered_json& payload, std::string_view key);

// The time claims' check of VerifyHS256 at the instant now: Error(kExpired) unless now is strictly
// before "exp", Error(kNotValidYet) when now is before "nbf"; unset times pass.
void CheckTimes(const RegisteredClaims& claims, std::chrono::system_clock::time_point now);

// Verifies token under key at the instant now and returns its payload object. Throws Error.
nlohmann::json VerifyHS256(std::string_view token, std::string_view key,
                           std::chrono::system_clock::time_point now);
nlohmann::json VerifyHS256(std::string_view token, std::string_view key);

}  // namespace orvella::jwt
