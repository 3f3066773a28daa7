/*
 * Answers the upper node with oversight records and the learning dashboard, and lets the pull
 * token guarding both be replaced. The node's setting holds the SHA-256 hex of that token, not the
 * token: SyncSetLearningPullToken writes it, and PullTokenMatches hashes what a caller sends and
 * compares. A replacement has to get past the rate limit, the join code, the school code and, once
 * a token is held, that token as bearer.
 */
#include <exception>
#include <string>
#include <vector>

#include "internal/features/gov/syncapi/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/repository/govreports/gov_report.h"
#include "internal/repository/govreports/gov_report_json.h"
#include "internal/repository/learning/learning_dashboard.h"
#include "internal/repository/learning/learning_dashboard_json.h"
#include "internal/services/gov/rules/gov.h"
#include "internal/services/sync/downlink/synckit.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::gov::syncapi {
namespace {

constexpr char kPullTokenHashKey[] = "gov_pull_token_hash";

// A node setting; a missing key or a failed read (logged) is empty. With `strict` a failed read
// is thrown.
std::string Setting(repository::Store& store, const std::string& key, bool strict = false) {
  try {
    return repository::GetConfig(store, key);
  } catch (const repository::NoRows&) {
    // A key that was never set is an ordinary state, so it is neither logged nor thrown, even with
    // strict.
    return "";
  } catch (const std::exception& e) {
    if (strict) throw;
    log::Warn("read node setting failed", {{"key", key}, {"error", pg::ErrorMessage(e)}});
    return "";
  }
}

// Whether `token` is the pull token this node's upper node was given. An empty token or an
// empty stored hash never matches.
bool PullTokenMatches(repository::Store& store, const std::string& token) {
  // Case and outer spaces of the stored hash do not count: " AB12 " is compared as "ab12". The
  // read is lenient, so a failed one leaves stored empty and the token is refused.
  const std::string stored = text::ToLower(text::TrimSpace(Setting(store, kPullTokenHashKey)));
  if (token.empty() || stored.empty()) return false;
  // Comparing in constant time keeps the duration from telling how much of the hash agreed.
  return crypto::ConstantTimeEquals(crypto::Sha256Hex(token), stored);
}

// A list that is empty is written as null in the detail replies.
template <class T>
web::ojson ListOrNull(const std::vector<T>& rows) {
  if (rows.empty()) return nullptr;
  // ItemsJSON wraps the rows in an object; only the array inside is wanted, since the callers
  // choose their own member names.
  return repository::ItemsJSON(rows)["items"];
}

}  // namespace

void Handler::SyncDetail(web::Context& c) const {
  if (!PullTokenMatches(store, synckit::BearerFrom(c))) {
    throw web::HttpError(401, "invalid pull token");
  }
  const std::string kind = c.Query("kind");
  // A missing or unreadable id becomes 0. For stock that selects the whole list; for a report or a
  // reservation 0 is looked up like any other id.
  const int64_t id = text::ParseInt64(c.Query("id")).value_or(0);
  if (kind == "stock") {
    c.SetFailText("读取失败");
    std::vector<repository::GovStockItem> items = repository::ListGovStock(store);
    if (id == 0) return c.JSON(200, web::ojson{{"items", ListOrNull(items)}});
    // A single item is found by walking the full list, so it has the same content as its row
    // there; an id that is not in the list ends in the 404 below.
    for (const repository::GovStockItem& item : items) {
      if (item.id == id) return c.JSON(200, web::ojson{{"item", repository::ToJSON(item)}});
    }
    throw web::HttpError(404, "记录不存在");
  }
  if (kind == "report") {
    repository::GovReport report;
    try {
      report = repository::GetGovReport(store, id);
    } catch (const std::exception& e) {
      orvella::gov::Refuse(e, 404, "记录不存在", "detail report read failed");
    }
    return c.JSON(200, web::ojson{{"report", repository::ToJSON(report)}});
  }
  if (kind == "reservation") {
    std::vector<repository::GovHold> holds;
    repository::GovReservation r;
    try {
      // The holds come back through the pointer, beside the returned reservation. A reservation
      // without holds is sent with "holds": null.
      r = repository::GetGovReservation(store, id, &holds);
    } catch (const std::exception& e) {
      orvella::gov::Refuse(e, 404, "记录不存在", "detail reservation read failed");
    }
    return c.JSON(200,
                  web::ojson{{"reservation", repository::ToJSON(r)}, {"holds", ListOrNull(holds)}});
  }
  if (kind == "recordings") {
    c.SetFailText("读取录像索引失败");
    // The note tells the upper node that the recordings themselves stay at the school and that
    // this is only their index.
    return c.JSON(200, web::ojson{{"items", ListOrNull(repository::ListRecordingIndex(store, 20))},
                                  {"note", "录像文件留在学校，这里只返回索引"}});
  }
  throw web::HttpError(400, "kind 应为 reservation、report、stock 或 recordings");
}

void Handler::SyncLearningDashboard(web::Context& c) const {
  std::string token = synckit::BearerFrom(c);
  // The header is read only when there is no bearer token, so a wrong bearer is refused even if
  // X-Pull-Token holds the right one.
  if (token.empty()) token = text::TrimSpace(c.req().Header("X-Pull-Token"));
  if (!PullTokenMatches(store, token)) {
    throw web::HttpError::WithBody(
        401, web::ojson{{"error", "invalid pull token"},
                        {"hint", "请在上级点击修复鉴权，或本节点重新向上注册"}});
  }
  c.SetFailText("dashboard failed");
  c.JSON(200, repository::ToJSON(repository::GetLearningDashboard(store, {})));
}

void Handler::SyncSetLearningPullToken(web::Context& c) const {
  // Asked before the body is read, so attempts with a wrong code use up the address's allowance as
  // well.
  if (!pull_token_limit->Allow(c.ClientIP())) throw web::HttpError(429, "rate_limited");
  std::string school_code;
  std::string join_code;
  std::string pull_token;
  web::Binder b(c);
  b.Text("school_code", school_code);
  b.Text("join_code", join_code);
  b.Text("pull_token", pull_token).Required();
  if (!b.Ok()) return b.Fail();
  // Trimmed before it is hashed, because a stray space would give a different hash. A token of
  // spaces alone gets past Required and is stopped by the next test.
  pull_token = text::TrimSpace(pull_token);
  if (pull_token.empty()) throw web::HttpError(400, "pull_token required");

  // Only the join code this node registers upward with; no other code stands in for it.
  const std::string own_join = text::TrimSpace(Setting(store, "sync_upper_join_code"));
  // Without this test an empty join_code would equal an empty setting and be let in. A failed read
  // of the setting also arrives here as empty and is refused.
  if (own_join.empty()) {
    throw web::HttpError::WithBody(
        403, web::ojson{{"error", "join_code_not_configured"},
                        {"hint", "请先配置 sync_upper_join_code（与上级 sync_join_code 一致）"}});
  }
  if (!crypto::ConstantTimeEquals(text::TrimSpace(join_code), own_join)) {
    throw web::HttpError(403, "invalid_join_code");
  }
  const std::string own_code = text::TrimSpace(Setting(store, "sync_school_code"));
  // The same rule holds for the school code: while none is set on this node, even an empty
  // school_code in the body is a mismatch.
  if (own_code.empty() || text::TrimSpace(school_code) != own_code) {
    throw web::HttpError(403, "school_code mismatch");
  }
  // While a pull token is held, only its holder replaces it; whether one is held must be known.
  if (!text::TrimSpace(Setting(store, kPullTokenHashKey, true)).empty() &&
      !PullTokenMatches(store, synckit::BearerFrom(c))) {
    // The strict read above matters here: a failed read passed on as empty would look like no
    // token being held, and the bearer check would be skipped.
    throw web::HttpError(401, "invalid pull token");
  }
  c.SetFailText("save failed");
  // From this write on the previous token no longer matches, and the next replacement has to bring
  // the new one as bearer.
  repository::SetConfig(store, kPullTokenHashKey, crypto::Sha256Hex(pull_token));
  c.JSON(200, web::ojson{{"ok", true}, {"message", "pull token updated"}});
}

}  // namespace orvella::features::gov::syncapi
