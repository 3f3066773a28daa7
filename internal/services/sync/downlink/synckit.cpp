#include "internal/services/sync/downlink/synckit.h"

#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::synckit {
std::string BearerFrom(const web::Context& c) {
  const std::string h = c.req().Header("Authorization");
  if (h.size() <= 7) return "";
  if (text::ToLower(h.substr(0, 7)) != "bearer ") return "";
  return text::TrimSpace(std::string_view(h).substr(7));
}

repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c,
                                              const SyncRefusals& refusals) {
  const std::string token = BearerFrom(c);
  const std::string code = text::TrimSpace(c.req().Header("X-School-Code"));
  if (token.empty() || code.empty()) throw web::HttpError(401, refusals.missing);
  repository::SchoolWithKey found;
  try {
    found = repository::GetRegisteredSchoolByCode(store, code);
  } catch (const repository::NotFound&) {
    throw web::HttpError(401, refusals.invalid);
  }
  if (found.key_hash.empty() ||
      !crypto::ConstantTimeEquals(crypto::Sha256Hex(token), text::ToLower(found.key_hash))) {
    throw web::HttpError(401, refusals.invalid);
  }
  return found.school;
}

void ReadSyncBody(web::Context& c) {
  web::Request& req = c.req();
  if (!req.body_stream) return;  // read whole before the row already
  std::string body;
  try {
    while (req.body_stream->Read(body, 256 * 1024)) {
    }
  } catch (const web::BodyTooLarge&) {
    throw web::HttpError(413, "request body too large");
  } catch (const web::BodyReadError&) {
    throw web::HttpError(400, "invalid json");
  }
  req.body = std::move(body);
}

SyncMeta VerifySchoolSyncMeta(repository::Store& store, const web::Context& c) {
  std::string meta = c.req().Header("X-Sync-Metadata");
  if (meta.empty()) throw web::HttpError(401, kMissingAuth);
  return SyncMeta{VerifySchoolSync(store, c), std::move(meta)};
}

}  // namespace orvella::synckit
