// Review templates under /api/v1/review-templates (school mode): ready-made comments for
// reviewing a submission or for a review broadcast, general or tied to one experiment. Catalogue
// readers (admin, teacher, viewer) read them, teachers and administrators keep them.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct ReviewTemplatesDeps {
  repository::Store& store;
};

// Catalogue readers: GET /review-templates[/:id]. Teachers: POST /review-templates, PUT and
// DELETE /review-templates/:id.
void RegisterReviewTemplatesRows(middleware::RouteGroups& g, ReviewTemplatesDeps deps);

}  // namespace orvella::features::curriculum
