// Automatic composition of papers from the question pool under /api/v1/question-banks: the
// preview of a composition, whether its rules can be met in full, the generation of a new draft
// paper and the regeneration of an editable paper's items from its stored rules.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct AutoComposeResponse;
}  // namespace orvella::repository

namespace orvella::papercompose {
struct Result;
}  // namespace orvella::papercompose

namespace orvella::composehandler {

struct Handler {
  repository::Store& store;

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

}  // namespace orvella::composehandler
