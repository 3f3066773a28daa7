/*
 * Identifies a calling child node from its request headers. The school code finds the stored
 * record, and the SHA-256 digest of the bearer token must equal the digest kept there. Refusals
 * are thrown as 401 errors.
 */
#include "internal/synckit/synckit.h"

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

}  // namespace

std::string BearerFrom(const web::Context& c) {
  const std::string h = c.req().Header("Authorization");
  // Seven characters are the prefix alone, so a token needs at least an eighth.
  if (h.size() <= 7) return "";
  if (text::ToLower(h.substr(0, 7)) != "bearer ") return "";
  return text::TrimSpace(std::string_view(h).substr(7));
}

repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c) {
  const std::string token = BearerFrom(c);
  const std::string code = text::TrimSpace(c.req().Header("X-School-Code"));
  if (token.empty() || code.empty()) throw web::HttpError(401, kMissingAuth);
  repository::SchoolWithKey found;
  try {
    found = repository::GetRegisteredSchoolByCode(store, code);
  } catch (const repository::NotFound&) {
    // An unknown code gets the same reply as a wrong token, so the answer does not tell which
    // codes exist.
    throw web::HttpError(401, kInvalidKey);
  }
  if (found.key_hash.empty() ||
      !crypto::ConstantTimeEquals(crypto::Sha256Hex(token), text::ToLower(found.key_hash))) {
    throw web::HttpError(401, kInvalidKey);
  }
  return found.school;
}

SyncMeta VerifySchoolSyncMeta(repository::Store& store, const web::Context& c) {
  std::string meta = c.req().Header("X-Sync-Metadata");
  if (meta.empty()) throw web::HttpError(401, kMissingAuth);
  return SyncMeta{VerifySchoolSync(store, c), std::move(meta)};
}

}  // namespace orvella::synckit
