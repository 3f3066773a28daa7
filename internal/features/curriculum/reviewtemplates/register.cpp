// Rows of review templates (school mode).
#include <memory>

#include "internal/features/curriculum/reviewtemplates/handler.h"
#include "internal/features/curriculum/reviewtemplates/reviewtemplates.h"

namespace orvella::features::curriculum {

void RegisterReviewTemplatesRows(middleware::RouteGroups& g, ReviewTemplatesDeps deps) {
  using H = reviewtemplates::Handler;
  using middleware::Bind;
  // One const handler is shared by the five routes; it holds a reference to the store, which must
  // outlive it.
  const auto h = std::make_shared<const H>(H{deps});

  g.catalogue_readers.GET("/review-templates", Bind(h, &H::List), "list failed");
  g.catalogue_readers.GET("/review-templates/:id", Bind(h, &H::Get), "get failed");
  g.teachers.POST("/review-templates", Bind(h, &H::Create), "create failed");
  // The teachers group decides who reaches the route; whether the caller may change this template
  // is settled later, by the creator check Handler passes to the store.
  g.teachers.PUT("/review-templates/:id", Bind(h, &H::Update), "update failed");
  g.teachers.DELETE_("/review-templates/:id", Bind(h, &H::Delete), "delete failed");
}

}  // namespace orvella::features::curriculum
