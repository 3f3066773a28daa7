/*
 * Builds and checks compact HS256 tokens. Signing joins a fixed header and the serialised payload,
 * both base64url, and appends the HMAC of that text. Verifying splits the token at its dots,
 * decodes header and payload, settles the algorithm, compares the signature, and only then reads
 * the registered claims and their times. That order decides which error a token with several
 * defects reports. Failures found here are thrown as Error, and the functions keep no state
 * between calls.
 */
#include "platform/jwt/jwt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.h"

namespace orvella::jwt {
namespace {

using crypto::Base64;
using nlohmann::json;

constexpr std::string_view kHeaderHS256 = R"({"alg":"HS256","typ":"JWT"})";

// Every algorithm name a JWS header may carry; only HS256 is ever accepted.
constexpr std::array<std::string_view, 14> kKnownAlgorithms = {
    "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256",
    "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA", "none"};

// Being noreturn, this lets DecodeSegment and ReadTime end on a call to it without a return value.
[[noreturn]] void Malformed(const std::string& what) {
  throw Error(ErrorCode::kMalformed, "token is malformed: " + what);
}

// Turns the decoder's std::invalid_argument into Error(kMalformed), so callers of VerifyHS256 have
// one exception type to catch for bad base64.
std::string DecodeSegment(std::string_view segment, const char* name) {
  try {
    return crypto::Base64Decode(segment, Base64::kRawUrl);
  } catch (const std::invalid_argument&) {
    Malformed(std::string("could not base64 decode ") + name);
  }
}

json ParseObject(const std::string& text, const char* name) {
  // With exceptions off, bad JSON comes back as a discarded value; valid JSON that is not an
  // object, such as [1], is refused by the same test.
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) {
    Malformed(std::string("could not JSON decode ") + name);
  }
  return value;
}

std::string ReadText(const json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return {};
  if (!it->is_string()) Malformed(std::string("claim \"") + key + "\" is not a string");
  return it->get<std::string>();
}

std::optional<std::int64_t> ReadTime(const json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return std::nullopt;
  // Integers skip the double path below, since a double would round values above 2^53.
  if (it->is_number_integer()) {
    // An unsigned value above the int64 maximum would turn negative in the conversion, making a
    // far-future "exp" look long past, so it is held at the maximum.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return it->get<std::int64_t>();
  }
  if (it->is_number_float()) {
    // floor moves towards the past for negatives too: -1.5 becomes -2, where a plain cast would
    // give -1.
    const double v = std::floor(it->get<double>());
    // The bounds lie just inside the int64 range (about 9.22e18), because casting a double outside
    // that range is undefined.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
  }
  Malformed(std::string("claim \"") + key + "\" is not a number");
}

// A NumericDate as a clock instant; dates beyond the clock's range (some 250 years either side of
// the epoch) are held at its edge, which orders them the same against any current time.
std::chrono::system_clock::time_point ClampedTime(std::int64_t seconds) {
  // With nanosecond ticks, 8e9 seconds is 8e18 ticks, which still fits in 64 bits; a larger count
  // could overflow in the conversion to time_point.
  constexpr std::int64_t kLimit = 8'000'000'000;
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(std::clamp(seconds, -kLimit, kLimit)));
}

std::string Serialize(const nlohmann::ordered_json& value) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than failing the whole token.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

RegisteredClaims ReadRegisteredClaims(const json& payload) {
  RegisteredClaims claims;
  claims.issuer = ReadText(payload, "iss");
  claims.subject = ReadText(payload, "sub");
  if (auto it = payload.find("aud"); it != payload.end() && !it->is_null()) {
    if (it->is_string()) {
      claims.audience.push_back(it->get<std::string>());
    } else if (it->is_array()) {
      for (const auto& item : *it) {
        if (!item.is_string()) Malformed("claim \"aud\" holds a non-string");
        claims.audience.push_back(item.get<std::string>());
      }
    } else {
      Malformed("claim \"aud\" is neither a string nor a list");
    }
  }
  claims.expires_at = ReadTime(payload, "exp");
  claims.not_before = ReadTime(payload, "nbf");
  claims.issued_at = ReadTime(payload, "iat");
  claims.id = ReadText(payload, "jti");
  return claims;
}

// Writing the first claim turns a null payload into an object; if no claim is present, payload
// stays as it was. A key already there is overwritten.
void WriteRegisteredClaims(const RegisteredClaims& claims, nlohmann::ordered_json& payload) {
  if (!claims.issuer.empty()) payload["iss"] = claims.issuer;
  if (!claims.subject.empty()) payload["sub"] = claims.subject;
  if (!claims.audience.empty()) payload["aud"] = claims.audience;
  if (claims.expires_at) payload["exp"] = *claims.expires_at;
  if (claims.not_before) payload["nbf"] = *claims.not_before;
  if (claims.issued_at) payload["iat"] = *claims.issued_at;
  if (!claims.id.empty()) payload["jti"] = claims.id;
}

std::int64_t ToNumericDate(std::chrono::system_clock::time_point t) {
  // floor keeps times before the epoch consistent: -0.5 s gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string SignHS256(const nlohmann::ordered_json& payload, std::string_view key) {
  if (key.empty()) throw Error(ErrorCode::kEmptyKey, "signing key is empty");
  std::string input = crypto::Base64Encode(kHeaderHS256, Base64::kRawUrl);
  input.push_back('.');
  input += crypto::Base64Encode(Serialize(payload), Base64::kRawUrl);
  const std::string signature = crypto::HmacSha256(key, input);
  input.push_back('.');
  input += crypto::Base64Encode(signature, Base64::kRawUrl);
  return input;
}

json VerifyHS256(std::string_view token, std::string_view key,
                 std::chrono::system_clock::time_point now) {
  const auto first = token.find('.');
  // With no first dot, npos carries over to second, so the next test covers tokens with no dot and
  // with one. For "a.b.c" first is 1 and second is 3.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    Malformed("token contains an invalid number of segments");
  }
  // The signature covers the text as received; encoding the parsed JSON again could change its
  // spacing or key order and so the HMAC.
  const std::string_view signing_input = token.substr(0, second);
  const json header = ParseObject(DecodeSegment(token.substr(0, first), "header"), "header");
  json payload =
      ParseObject(DecodeSegment(token.substr(first + 1, second - first - 1), "claims"), "claims");

  auto alg_it = header.find("alg");
  if (alg_it == header.end() || !alg_it->is_string()) {
    throw Error(ErrorCode::kUnknownAlgorithm, "signing method (alg) is unspecified");
  }
  const std::string alg = alg_it->get<std::string>();
  bool known = false;
  // The comparison is exact, so "hs256" counts as unknown, not as HS256.
  for (auto name : kKnownAlgorithms) known = known || name == alg;
  if (!known)
    throw Error(ErrorCode::kUnknownAlgorithm, "signing method " + alg + " is unavailable");
  if (alg != "HS256")
    throw Error(ErrorCode::kUnexpectedAlgorithm, "unexpected signing method: " + alg);
  if (key.empty()) throw Error(ErrorCode::kEmptyKey, "verification key is empty");

  const std::string signature = DecodeSegment(token.substr(second + 1), "signature");
  if (!crypto::ConstantTimeEquals(signature, crypto::HmacSha256(key, signing_input))) {
    throw Error(ErrorCode::kSignatureInvalid, "token signature is invalid");
  }

  // Runs after the signature check, so a wrongly typed claim is reported only for a correctly
  // signed token. All registered claims are read, so a numeric "sub" also fails here.
  CheckTimes(ReadRegisteredClaims(payload), now);
  return payload;
}

void CheckTimes(const RegisteredClaims& registered, std::chrono::system_clock::time_point now) {
  // Expiry is tested first: a token with "exp" 5 and "nbf" 20 reports kExpired at 10.
  if (registered.expires_at && !(now < ClampedTime(*registered.expires_at))) {
    throw Error(ErrorCode::kExpired, "token has expired");
  }
  if (registered.not_before && now < ClampedTime(*registered.not_before)) {
    throw Error(ErrorCode::kNotValidYet, "token is not valid yet");
  }
}

json VerifyHS256(std::string_view token, std::string_view key) {
  return VerifyHS256(token, key, std::chrono::system_clock::now());
}

}  // namespace orvella::jwt
