#include "internal/runtime/cloudauth/cloudauth.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::cloudauth {
namespace {

constexpr const char* kSecretVariables[] = {"ORVELLA_CLOUD_TOKEN_SECRET",
                                            "ORVELLA_DEVICE_TOKEN_SECRET", "ADMIN_SESSION_SECRET"};

// A text claim; absent or null is empty, any other type refuses the token.
std::string ReadText(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return {};
  if (!it->is_string()) throw Error("invalid device token");
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> Secret() {
  for (const char* name : kSecretVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && !text::TrimSpace(value).empty()) return std::string(value);
  }
  return std::nullopt;
}

DeviceClaims VerifyDeviceToken(std::string_view token) {
  const std::optional<std::string> key = Secret();
  if (!key) throw Error("invalid device token");
  DeviceClaims claims;
  try {
    const nlohmann::json payload = jwt::VerifyHS256(token, *key);
    claims.registered = jwt::ReadRegisteredClaims(payload);
    claims.typ = ReadText(payload, "typ");
    claims.school = ReadText(payload, "school");
  } catch (const jwt::Error&) {
    throw Error("invalid device token");
  }
  if (claims.typ != kDeviceTokenType || claims.registered.subject.empty()) {
    throw Error("invalid device claims");
  }
  return claims;
}

}  // namespace orvella::cloudauth
