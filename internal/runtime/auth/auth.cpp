/*
 * Signs staff and student identities into HS256 tokens, reads them back, and holds the token
 * digest and the password rule. Both issuing functions fill a Claims and hand it to Sign, which
 * stamps the times and signs the JSON built by Payload. ParseToken goes the other way: it looks in
 * a cache owned by the calling thread and falls back to VerifyToken, storing what that accepts.
 * Failures of the JWT layer leave here as TokenError, so callers have one type to catch.
 */
#include "internal/runtime/auth/auth.h"

#include <utf8proc.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"

namespace orvella::auth {
namespace {

using std::chrono::system_clock;

// Both limits count bytes, not characters: three Chinese characters take 9 bytes in UTF-8 and pass
// the minimum.
constexpr std::size_t kMinPasswordBytes = 8;
constexpr std::size_t kMaxPasswordBytes = 128;

// An ordered_json keeps insertion order, so the order of these assignments is the key order of the
// signed text; a plain json would sort the keys.
nlohmann::ordered_json Payload(const Claims& claims) {
  nlohmann::ordered_json payload;
  payload["uid"] = claims.user_id;
  if (claims.student_identity_id != 0) payload["sid"] = claims.student_identity_id;
  payload["username"] = claims.username;
  payload["role"] = claims.role;
  jwt::WriteRegisteredClaims(claims.registered, payload);
  return payload;
}

IssuedToken Sign(Claims claims, std::string_view secret, system_clock::duration ttl) {
  if (secret.empty()) throw TokenError("sign token: secret is empty");
  // The clock is read twice, as the expiry and the issue time are separate readings.
  const auto expires_at = system_clock::now() + ttl;
  // Read after the expiry, so when a second boundary falls between the readings, "exp" minus "iat"
  // is one second less than the lifetime.
  const auto issued_at = system_clock::now();
  claims.registered.expires_at = jwt::ToNumericDate(expires_at);
  claims.registered.issued_at = jwt::ToNumericDate(issued_at);
  try {
    return IssuedToken{jwt::SignHS256(Payload(claims), secret), expires_at};
  } catch (const jwt::Error& e) {
    throw TokenError(std::string("sign token: ") + e.what());
  }
}

// A 64-bit integer claim; absent or null is 0.
bool ReadInt(const nlohmann::json& payload, const char* key, std::int64_t& out) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) {
    out = 0;
    return true;
  }
  if (!it->is_number_integer()) return false;
  // The parser holds non-negative integers as unsigned, so a value above 9223372036854775807 gets
  // this far and would turn negative in the conversion below.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  out = it->get<std::int64_t>();
  return true;
}

bool ReadText(const nlohmann::json& payload, const char* key, std::string& out) {
  auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) {
    out.clear();
    return true;
  }
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

IssuedToken IssueToken(std::int64_t user_id, std::string_view username, std::string_view role,
                       std::string_view secret, system_clock::duration ttl) {
  Claims claims;
  claims.user_id = user_id;
  claims.username = std::string(username);
  claims.role = std::string(role);
  claims.registered.subject = std::string(username);
  return Sign(std::move(claims), secret, ttl);
}

IssuedToken IssueStudentToken(std::int64_t student_identity_id, std::string_view name,
                              std::string_view secret, system_clock::duration ttl) {
  Claims claims;
  claims.user_id = 0;
  claims.student_identity_id = student_identity_id;
  claims.username = std::string(name);
  claims.role = "student";
  claims.registered.subject = "student:" + std::to_string(student_identity_id);
  return Sign(std::move(claims), secret, ttl);
}

namespace {

// Tokens this thread has verified, by their exact text: what a token says depends on its text
// and the secret alone, so a token seen again skips the decoding and the signature check. Its
// time claims are checked again on every use, against the clock of that use.
struct VerifiedToken {
  std::string secret;
  Claims claims;
};
constexpr size_t kVerifiedTokens = 1024;      // per thread; the whole cache is dropped when full
constexpr size_t kVerifiedTokenBytes = 2048;  // longer tokens are verified every time

// One map per thread needs no lock; the reference must stay on the thread that asked for it.
std::unordered_map<std::string, VerifiedToken>& VerifiedTokens() {
  thread_local std::unordered_map<std::string, VerifiedToken> cache;
  return cache;
}

Claims VerifyToken(std::string_view token, std::string_view secret);

}  // namespace

Claims ParseToken(std::string_view token, std::string_view secret) {
  auto& cache = VerifiedTokens();
  // The key is the token text alone, so the secret is compared too; an entry stored under another
  // secret counts as a miss.
  if (auto it = cache.find(std::string(token)); it != cache.end() && it->second.secret == secret) {
    try {
      jwt::CheckTimes(it->second.claims.registered, std::chrono::system_clock::now());
    } catch (const jwt::Error& e) {
      cache.erase(it);
      throw TokenError(e.what());
    }
    return it->second.claims;
  }
  Claims claims = VerifyToken(token, secret);
  // Reached only when VerifyToken did not throw, so a refused token is never stored.
  if (token.size() <= kVerifiedTokenBytes && !secret.empty()) {
    // Clearing before the insert keeps the map at 1024 entries or fewer.
    if (cache.size() >= kVerifiedTokens) cache.clear();
    cache.insert_or_assign(std::string(token), VerifiedToken{std::string(secret), claims});
  }
  return claims;
}

namespace {

Claims VerifyToken(std::string_view token, std::string_view secret) {
  nlohmann::json payload;
  Claims claims;
  try {
    payload = jwt::VerifyHS256(token, secret);
    claims.registered = jwt::ReadRegisteredClaims(payload);
  } catch (const jwt::Error& e) {
    if (e.code() == jwt::ErrorCode::kUnexpectedAlgorithm) {
      throw TokenError("unexpected signing method");
    }
    throw TokenError(e.what());
  }
  if (!ReadInt(payload, "uid", claims.user_id) ||
      !ReadInt(payload, "sid", claims.student_identity_id) ||
      !ReadText(payload, "username", claims.username) || !ReadText(payload, "role", claims.role)) {
    throw TokenError("invalid token");
  }
  return claims;
}

}  // namespace

DeviceToken GenerateDeviceToken() {
  DeviceToken t;
  t.token = crypto::RandomHex(32);
  // The digest covers the hexadecimal text, not the raw bytes, so hashing a presented token as
  // received gives the stored value.
  t.hash = HashToken(t.token);
  return t;
}

std::string HashToken(std::string_view text) { return crypto::Sha256Hex(text); }

std::optional<std::string> ValidatePasswordStrength(std::string_view password) {
  // The length and NUL checks come first, so the loop below walks at most 128 bytes.
  if (password.size() < kMinPasswordBytes) return "密码长度至少 8 位";
  if (password.find('\0') != std::string_view::npos) return "密码不能包含空字符";
  if (password.size() > kMaxPasswordBytes) return "密码过长";

  bool upper = false, lower = false, digit = false, special = false;
  // Malformed bytes read as U+FFFD, a symbol, one per byte.
  for (std::string_view rest = password; !rest.empty();) {
    const text::DecodedRune r = text::DecodeRune(rest);
    rest.remove_prefix(r.width);
    const auto cp = static_cast<utf8proc_int32_t>(r.rune);
    switch (utf8proc_category(cp)) {
      case UTF8PROC_CATEGORY_LU:
        upper = true;
        break;
      case UTF8PROC_CATEGORY_LL:
        lower = true;
        break;
      case UTF8PROC_CATEGORY_ND:
        digit = true;
        break;
      // Punctuation and symbol categories all count as special: "+" is SM, "¥" is SC, and U+FFFD
      // is SO.
      case UTF8PROC_CATEGORY_PC:
      case UTF8PROC_CATEGORY_PD:
      case UTF8PROC_CATEGORY_PS:
      case UTF8PROC_CATEGORY_PE:
      case UTF8PROC_CATEGORY_PI:
      case UTF8PROC_CATEGORY_PF:
      case UTF8PROC_CATEGORY_PO:
      case UTF8PROC_CATEGORY_SM:
      case UTF8PROC_CATEGORY_SC:
      case UTF8PROC_CATEGORY_SK:
      case UTF8PROC_CATEGORY_SO:
        special = true;
        break;
      // Letters without case, spaces and control characters neither help nor refuse: in "密码Aa1!"
      // the first two characters land here and the other four set one flag each.
      default:
        break;
    }
  }
  if (!(upper && lower && digit && special)) return "密码须同时包含大写、小写、数字和特殊字符";
  return std::nullopt;
}

}  // namespace orvella::auth
