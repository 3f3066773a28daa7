/*
 * Reads and writes the join code under one configuration key of the store, and answers both
 * requests in the same form. Codes are trimmed on the way in and on the way out, so an empty code
 * means that none is set.
 */
#include "internal/features/upper/registry/handler.h"

#include <exception>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::upper::registry {
namespace {

constexpr char kJoinCodeKey[] = "sync_join_code";

web::ojson JoinCodeReply(const std::string& code) {
  return web::ojson{{"configured", !code.empty()}, {"join_code", code}};
}

}  // namespace

void Handler::GetSyncJoinCode(web::Context& c) const {
  std::string code;
  // Both catches leave code empty, so the reply is still a 200 with configured false; NoRows is
  // caught first to keep an unset code out of the log.
  try {
    code = text::TrimSpace(repository::GetConfig(store, kJoinCodeKey));
  } catch (const repository::NoRows&) {
    // none set
  } catch (const std::exception& e) {
    // An unreadable setting shows as none.
    log::Warn("read sync join code failed", {{"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, JoinCodeReply(code));
}

void Handler::PutSyncJoinCode(web::Context& c) const {
  std::string code;
  web::Binder b(c);
  b.Text("join_code", code);
  if (!b.Ok()) return b.Fail();
  // A code of blanks alone is stored as empty and so reads back as not configured.
  code = text::TrimSpace(code);
  repository::SetConfig(store, kJoinCodeKey, code);
  c.JSON(200, JoinCodeReply(code));
}

void Handler::ResetSchoolAPIKey(web::Context& c) const {
  c.JSON(410, web::ojson{{"error", "local_api_key_disabled"},
                         {"message", "校级→上级同步已改为云端 JWT，不再使用本地 API Key"}});
}

}  // namespace orvella::features::upper::registry
