// The composition's endpoints (compose.cpp) and reply forms.
#pragma once

#include "internal/features/questionbanks/compose/compose.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct AutoComposeResponse;
}  // namespace orvella::repository

namespace orvella::papercompose {
struct Result;
}  // namespace orvella::papercompose

namespace orvella::features::questionbanks::compose {

struct Handler : ComposeDeps {
  // POST /api/v1/question-banks/auto-compose/preview
  void Preview(web::Context& c) const;
  // POST /api/v1/question-banks/auto-compose/validate
  void Validate(web::Context& c) const;
  // POST /api/v1/question-banks/auto-compose/generate
  void Generate(web::Context& c) const;
  // POST /api/v1/question-banks/:id/auto-compose/regenerate
  void Regenerate(web::Context& c) const;
};

// The reply forms, keys in the records' order.
web::ojson ToJSON(const papercompose::Result& r);
// The paper in it is written without its items.
web::ojson ToJSON(const repository::AutoComposeResponse& r);

}  // namespace orvella::features::questionbanks::compose
