/*
 * Checks a terminal token in two stages: signature, dates and claim types fail under one text,
 * then a wrong type or empty subject under another.
 */
#include "internal/runtime/cloudauth/cloudauth.h"

#include <nlohmann/json.hpp>

namespace orvella::cloudauth {
namespace {

// A text claim; absent or null is empty, any other type refuses the token.
std::string ReadText(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return {};
  if (!it->is_string()) throw Error("invalid device token");
  return it->get<std::string>();
}

}  // namespace

DeviceClaims VerifyDeviceToken(std::string_view token, std::string_view key) {
  // HMAC itself accepts a zero-length key, so the unset case is stopped before any signature is
  // computed.
  if (key.empty()) throw Error("invalid device token");
  DeviceClaims claims;
  try {
    const nlohmann::json payload = jwt::VerifyHS256(token, key);
    claims.registered = jwt::ReadRegisteredClaims(payload);
    claims.typ = ReadText(payload, "typ");
    claims.school = ReadText(payload, "school");
  } catch (const jwt::Error&) {
    throw Error("invalid device token");
  }
  // A missing "typ" arrives here as empty text and fails as invalid claims.
  if (claims.typ != kDeviceTokenType || claims.registered.subject.empty()) {
    throw Error("invalid device claims");
  }
  return claims;
}

}  // namespace orvella::cloudauth
