/*
 * Reads and extends the knowledge graph. Any mode may read it, while adding nodes or edges and
 * rebuilding from the catalogue are held to school nodes. Reading and rebuilding answer with the
 * whole graph through one helper, and the two create calls answer with the stored row alone.
 */
#include <vector>

#include "internal/features/gov/catalogue/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"

namespace orvella::features::gov::catalogue {
namespace {

web::ojson Graph(repository::Store& store) {
  std::vector<repository::GovKGNode> nodes;
  std::vector<repository::GovKGEdge> edges;
  repository::ListGovKG(store, nodes, edges);
  // ItemsJSON wraps a list in an object under "items"; the inner array is taken out so that it
  // sits directly under "nodes" or "edges".
  return web::ojson{{"nodes", repository::ItemsJSON(nodes)["items"]},
                    {"edges", repository::ItemsJSON(edges)["items"]}};
}

}  // namespace

void Handler::ListKG(web::Context& c) const { c.JSON(200, Graph(store)); }

void Handler::CreateKGNode(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovKGNode n;
  web::Binder b(c);
  b.Text("label", n.label);
  b.Text("kind", n.kind);
  b.Text("ref_type", n.ref_type);
  b.Int("ref_id", n.ref_id);
  if (!b.Ok() || text::TrimSpace(n.label).empty()) throw web::HttpError(400, "请填写节点名称");
  if (n.kind.empty()) n.kind = "concept";
  c.JSON(200, repository::ToJSON(repository::CreateGovKGNode(store, n)));
}

void Handler::CreateKGEdge(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovKGEdge e;
  web::Binder b(c);
  b.Int("from_id", e.from_id);
  b.Int("to_id", e.to_id);
  b.Text("relation", e.relation);
  // An id of 0 counts as not given, so an edge needs two nonzero ends and a relation.
  if (!b.Ok() || e.from_id == 0 || e.to_id == 0 || e.relation.empty()) {
    throw web::HttpError(400, "请填写关系");
  }
  c.JSON(200, repository::ToJSON(repository::CreateGovKGEdge(store, e)));
}

void Handler::RebuildKG(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::RebuildGovKGFromCatalog(store);
  // The rebuild is done by now, so a later failure is reported as a failed read and not with the
  // route's text for a failed rebuild.
  c.SetFailText("读取知识图谱失败");
  c.JSON(200, Graph(store));
}

}  // namespace orvella::features::gov::catalogue
