/*
 * Lists project materials and lets a school node add one under the calling user's id. Of the three
 * fields sent, the title alone is required here; stage and content are passed on as they come.
 */
#include "internal/features/gov/reports/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::gov::reports {

void Handler::ListProjects(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovProjects(store)));
}

void Handler::CreateProject(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovProject p;
  web::Binder b(c);
  b.Text("title", p.title);
  b.Text("stage", p.stage);
  b.Text("content", p.content);
  if (!b.Ok() || text::TrimSpace(p.title).empty()) throw web::HttpError(400, "请填写标题");
  c.JSON(200, repository::ToJSON(repository::CreateGovProject(store, middleware::CallerID(c), p)));
}

}  // namespace orvella::features::gov::reports
