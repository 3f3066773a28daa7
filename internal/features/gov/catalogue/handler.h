// The publication, plan and knowledge graph endpoints (publications.cpp, plans.cpp, kg.cpp).
#pragma once

#include "internal/features/gov/catalogue/catalogue.h"
#include "platform/web/web.h"

namespace orvella::features::gov::catalogue {

struct Handler : CatalogueDeps {
  // GET /api/v1/gov/publications
  void ListPublications(web::Context& c) const;
  // POST /api/v1/gov/publications (upper nodes): a draft.
  void CreatePublication(web::Context& c) const;
  // POST /api/v1/gov/publications/:id/publish
  void Publish(web::Context& c) const;
  // POST /api/v1/gov/publications/:id/adopt (school nodes)
  void Adopt(web::Context& c) const;
  // POST /api/v1/gov/publications/pull: the upper node's published list, stored by origin.
  void PullPublications(web::Context& c) const;

  // GET /api/v1/gov/plans
  void ListPlans(web::Context& c) const;
  // POST /api/v1/gov/plans (school nodes)
  void CreatePlan(web::Context& c) const;

  // GET /api/v1/gov/kg
  void ListKG(web::Context& c) const;
  // POST /api/v1/gov/kg/nodes (school nodes)
  void CreateKGNode(web::Context& c) const;
  // POST /api/v1/gov/kg/edges (school nodes)
  void CreateKGEdge(web::Context& c) const;
  // POST /api/v1/gov/kg/rebuild (school nodes): the catalogue part, then the whole graph.
  void RebuildKG(web::Context& c) const;
};

}  // namespace orvella::features::gov::catalogue
