/*
 * Keeps approval requests and carries them between a school and the node above it. A new request
 * is saved locally first and then pushed up if its final level lies elsewhere, with a queue as
 * fallback. A decision is made here only if this node is the end point; otherwise PullDecisions
 * fetches it from the upper node and applies it by origin code and id. Those two values tie the
 * local record to the upper node's copy, so they must stay unchanged.
 */
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/gov/approvals/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/govsync/govsync.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::gov::approvals {
namespace {

// This node's level; a failed read counts as none.
std::string OwnLevel(repository::Store& store) {
  // Both failures give "", but only the unexpected one is logged. With "" no named level matches,
  // so CreateApproval pushes any request not meant for "school".
  try {
    return repository::GetGovProfile(store).level;
  } catch (const repository::NoRows&) {
    return "";  // no profile
  } catch (const std::exception& e) {
    log::Warn("read oversight profile failed", {{"error", pg::ErrorMessage(e)}});
    return "";
  }
}

}  // namespace

void Handler::ListApprovals(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovApprovals(store)));
}

void Handler::CreateApproval(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovApproval a;
  nlohmann::json payload;
  web::Binder b(c);
  b.Text("kind", a.kind);
  b.Text("title", a.title);
  b.Raw("payload", payload);
  b.Text("escalate_level", a.escalate_level);
  if (!b.Ok() || text::TrimSpace(a.title).empty()) throw web::HttpError(400, "请填写审批事项");
  // Anything but the exact word "hazmat", including an empty kind, is stored as a requisition.
  if (a.kind != "hazmat") a.kind = "requisition";
  if (text::TrimSpace(a.escalate_level).empty()) a.escalate_level = "school";
  // The payload bound above is not used further; the stored text is taken from the request itself.
  a.payload_json = orvella::gov::RawMember(c, "payload");  // stored as sent
  c.SetFailText("保存失败");
  // The record is replaced by the stored one, whose id, origin code and origin id the push below
  // relies on.
  a = repository::CreateGovApproval(store, middleware::CallerID(c),
                                    orvella::gov::OriginCode(store, node_id), a);
  // Requests ending at the school or at this node's own level stay local. The push comes after the
  // save, so a failed push does not lose the request.
  if (a.escalate_level != "school" && a.escalate_level != OwnLevel(store)) {
    try {
      govsync::PushApproval(store, seal_secret, a.kind, a.title, a.payload_json, a.escalate_level,
                            a.origin_code, a.origin_id);
    } catch (const std::exception& e) {
      // Sent again by the outbox with its back-off; the upper node keeps one copy per origin.
      try {
        govsync::QueueApproval(store, a.kind, a.title, a.payload_json, a.escalate_level,
                               a.origin_code, a.origin_id);
      } catch (const std::exception& q) {
        log::Error("queue approval failed", {{"id", a.id}, {"error", pg::ErrorMessage(q)}});
      }
      // The 502 reports the failed push, not a failed save, and carries the saved item so the
      // client can show it. The reply is the same whether or not queueing worked.
      throw web::HttpError::WithBody(
          502, web::ojson{{"error", std::string("已在本校保存，上报上级失败: ") + e.what()},
                          {"item", repository::ToJSON(a)}});
    }
  }
  c.JSON(200, repository::ToJSON(a));
}

void Handler::DecideApproval(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string status;
  std::string note;
  web::Binder b(c);
  b.Text("status", status);
  b.Text("note", note);
  status = text::TrimSpace(status);
  // Only the two words decide: a mistyped decision approves nothing.
  if (!b.Ok() || (status != "approved" && status != "rejected")) {
    throw web::HttpError(400, "请填写决定");
  }
  repository::GovApproval a;
  try {
    a = repository::GetGovApproval(store, id);
  } catch (const std::exception& e) {
    // The code below uses the loaded record, so it depends on Refuse not returning.
    orvella::gov::Refuse(e, 404, "审批不存在", "read approval failed");
  }
  // The decision falls here in three cases: the request ends at this node's level, it ends at
  // "school" and this node is not in upper mode, or there is no client for an upper node. The
  // client is built only if the first two fail.
  const bool decides_here = a.escalate_level == OwnLevel(store) ||
                            (a.escalate_level == "school" && mode != "upper") ||
                            govsync::Client(store, seal_secret) == nullptr;
  if (!decides_here) throw web::HttpError(400, "这一级不是审批终点，结果由目标上级决定");
  try {
    a = repository::DecideGovApproval(store, id, status, note);
  } catch (const std::exception& e) {
    orvella::gov::Refuse(e, 400, "只能处理待审批事项", "decide approval failed");
  }
  c.JSON(200, repository::ToJSON(a));
}

void Handler::PullDecisions(web::Context& c) const {
  std::unique_ptr<syncclient::Client> client = govsync::Client(store, seal_secret);
  if (!client) throw web::HttpError(400, "尚未注册到上级");
  nlohmann::json reply;
  std::vector<repository::GovApproval> items;
  // The whole reply is read into items before anything is applied, so a malformed entry gives 502
  // with no decision half processed.
  try {
    reply = client->GetJSON("/api/v1/sync/gov/decisions");
    const nlohmann::json& list = reply.at("items");
    // A null list counts as no decisions, while a missing "items" key throws and ends in the 502
    // below.
    if (!list.is_null()) {
      for (const nlohmann::json& it : list) {
        items.push_back({.status = it.value("status", ""),
                         .origin_code = it.value("origin_code", ""),
                         .origin_id = it.value("origin_id", int64_t{0}),
                         .decision_note = it.value("decision_note", "")});
      }
    }
  } catch (const std::exception& e) {
    throw web::HttpError(502, e.what());
  }
  int applied = 0;
  for (const repository::GovApproval& a : items) {
    // Decisions are applied one by one, so a failing one is logged and the rest still go through.
    // With three items and one failure the reply's count is 2.
    try {
      repository::ApplyGovDecision(store, a.origin_code, a.origin_id, a.status, a.decision_note);
      ++applied;
    } catch (const std::exception& e) {
      log::Warn("apply decision failed", {{"origin_code", a.origin_code},
                                          {"origin_id", a.origin_id},
                                          {"error", pg::ErrorMessage(e)}});
    }
  }
  c.JSON(200, web::ojson{{"count", applied}});
}

}  // namespace orvella::features::gov::approvals
