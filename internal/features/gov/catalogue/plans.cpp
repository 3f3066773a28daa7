/*
 * Lists the teaching plans and lets a school node add one, stored under the calling user. The mode
 * check comes before the body is read, so an upper node is turned away whatever it sends.
 */
#include <optional>

#include "internal/features/gov/catalogue/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::gov::catalogue {

void Handler::ListPlans(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovPlans(store)));
}

void Handler::CreatePlan(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovPlan p;
  web::Binder b(c);
  b.Text("title", p.title);
  b.Text("semester", p.semester);
  b.Int("publication_id", p.publication_id);
  b.Text("content", p.content);
  // Trimming serves the blank test alone: a title of spaces is refused, and an accepted one is
  // passed on as typed.
  if (!b.Ok() || text::TrimSpace(p.title).empty()) throw web::HttpError(400, "请填写计划名称");
  c.JSON(200, repository::ToJSON(repository::CreateGovPlan(store, middleware::CallerID(c), p)));
}

}  // namespace orvella::features::gov::catalogue
