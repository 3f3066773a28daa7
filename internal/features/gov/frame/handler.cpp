/*
 * Serves the node's oversight profile and a dashboard that puts counts of open business beside the
 * three-openings rates. Saving cleans the submitted profile, stores it and echoes it back without
 * a fresh read. The dashboard stores nothing itself and takes its two halves from separate reads.
 */
#include "internal/features/gov/frame/handler.h"

#include <string>

#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::gov::frame {

void Handler::Profile(web::Context& c) const {
  c.JSON(200, repository::ToJSON(repository::GetGovProfile(store)));
}

void Handler::SaveProfile(web::Context& c) const {
  // Built from the request alone: a field the client leaves out is not filled in from the stored
  // profile here.
  repository::GovProfile p;
  web::Binder b(c);
  b.Text("level", p.level);
  b.Text("node_name", p.node_name);
  b.Text("public_base_url", p.public_base_url);
  // Trimmed before the test, so a level of spaces is refused and the stored value has no outer
  // spaces.
  p.level = text::TrimSpace(p.level);
  if (!b.Ok() || p.level.empty()) throw web::HttpError(400, "请填写级别");
  p.public_base_url = text::TrimSpace(p.public_base_url);
  // Drops all trailing slashes, so "/gov//" becomes "/gov". The empty test comes first because a
  // value made of slashes alone shrinks to nothing, and back() on an empty string is undefined.
  while (!p.public_base_url.empty() && p.public_base_url.back() == '/') {
    p.public_base_url.pop_back();
  }
  repository::UpdateGovProfile(store, p);
  c.JSON(200, repository::ToJSON(p));
}

void Handler::Dashboard(web::Context& c) const {
  const repository::GovDashboard n = repository::GovDashboardCounts(store);
  const orvella::gov::CatalogueRates cat = orvella::gov::RatesOfCatalogue(store);
  // Refers into cat, which must stay in scope until the reply is built.
  const orvella::gov::SankaiRates& r = cat.rates;
  c.JSON(200, web::ojson{{"counts",
                          {{"plans", n.plans},
                           {"pending_reservations", n.pending_reservations},
                           {"stock_alerts", n.stock_alerts},
                           {"open_reports", n.open_reports},
                           {"pending_approvals", n.pending_approvals}}},
                         {"sankai",
                          {{"opened", r.opened},
                           {"enough", r.enough},
                           {"good", r.good},
                           {"average", r.average},
                           {"required", cat.required}}}});
}

}  // namespace orvella::features::gov::frame
