/*
 * Carries a publication through its life: drafted on an upper node, marked published, pulled from
 * the level above and adopted by a school. Drafts get this node's origin code, and pulled entries
 * go through StoredPublications instead of the create call. The pull depends on a registration
 * with the upper node, without which there is no sync client.
 */
#include <exception>
#include <memory>
#include <string>

#include "internal/features/gov/catalogue/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/govsync/govsync.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/syncproto/syncproto.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::gov::catalogue {

void Handler::ListPublications(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovPublications(store)));
}

void Handler::CreatePublication(web::Context& c) const {
  if (!orvella::gov::UpperOnly(c, mode)) return;
  repository::GovPublication p;
  web::Binder b(c);
  b.Text("kind", p.kind);
  b.Text("title", p.title);
  b.Text("body", p.body);
  b.Text("subject", p.subject);
  b.Int("times_required", p.times_required);
  b.Bool("required", p.required);
  if (!b.Ok() || text::TrimSpace(p.title).empty()) throw web::HttpError(400, "请填写标题");
  // A kind other than the two named, an empty one included, is not refused but becomes "catalog".
  if (p.kind != "standard" && p.kind != "notice") p.kind = "catalog";
  // A required count of zero or less is raised to 1, so 0 and -3 are both stored as 1.
  if (p.times_required <= 0) p.times_required = 1;
  c.JSON(200, repository::ToJSON(repository::CreateGovPublication(
                  store, orvella::gov::OriginCode(store, node_id), p)));
}

void Handler::Publish(web::Context& c) const {
  try {
    repository::SetGovPublicationStatus(store, web::PathInt(c), "published");
  } catch (const std::exception& e) {
    // Refuse has to leave by throwing, because the ok reply follows straight after this block.
    orvella::gov::Refuse(e, 404, "目录不存在", "publish publication failed");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::Adopt(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  bool adopted = false;
  web::Binder b(c);
  b.Bool("adopted", adopted);
  if (!b.Ok()) adopted = false;  // an unreadable body adopts nothing
  repository::SetGovCatalogRef(store, web::PathInt(c), adopted);
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::PullPublications(web::Context& c) const {
  std::unique_ptr<syncclient::Client> client = govsync::Client(store, seal_secret);
  // Having a client decides here and not the mode, so an upper node registered with a level above
  // it can pull as well.
  if (!client) throw web::HttpError(400, "尚未注册到上级");
  std::vector<syncproto::GovPublication> items;
  // The reply is fetched and parsed in full before the first Upsert, so a refused or malformed
  // reply changes nothing stored.
  try {
    items = syncproto::GovPublicationsFromJSON(client->GetJSON(syncproto::kGovPublicationsPath));
  } catch (const std::exception& e) {
    // The sync client's own text: the upper node's refusal, a transport failure or a reply
    // that is not the list.
    throw web::HttpError(502, e.what());
  }
  c.SetFailText("保存下发内容失败");
  govsync::StoredPublications stored(store);
  for (const syncproto::GovPublication& p : items) stored.Upsert(p);
  // Counts the entries received, whether or not they were new to this node.
  c.JSON(200, web::ojson{{"count", items.size()}});
}

}  // namespace orvella::features::gov::catalogue
