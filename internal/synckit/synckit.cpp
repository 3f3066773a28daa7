#include "internal/synckit/synckit.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::synckit {
namespace {

constexpr char kInvalidKey[] = "invalid school key";

// The bearer token: the value after a case-insensitive "Bearer " prefix, trimmed.
std::string BearerFrom(const web::Context& c) {
  const std::string h = c.req().Header("Authorization");
  if (h.size() <= 7) return "";
  std::string prefix = h.substr(0, 7);
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (prefix != "bearer ") return "";
  return text::TrimSpace(std::string_view(h).substr(7));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

}  // namespace

repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c) {
  const std::string token = BearerFrom(c);
  const std::string code = text::TrimSpace(c.req().Header("X-School-Code"));
  if (token.empty() || code.empty()) throw web::HttpError(401, kMissingAuth);
  repository::SchoolWithKey found;
  try {
    found = repository::GetRegisteredSchoolByCode(store, code);
  } catch (const repository::NotFound&) {
    throw web::HttpError(401, kInvalidKey);
  }
  if (found.key_hash.empty() ||
      !crypto::ConstantTimeEquals(crypto::Sha256Hex(token), Lower(found.key_hash))) {
    throw web::HttpError(401, kInvalidKey);
  }
  return found.school;
}

}  // namespace orvella::synckit
