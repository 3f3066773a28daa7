// The scenario question bank under /api/v1/scenario-questions: every signed-in user reads it and
// composes sample sets from it, administrators change it.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct ScenarioQuestionItem;
}  // namespace orvella::repository

namespace orvella::scenarioquestionhandler {

struct Handler {
  repository::Store& store;

  // GET /api/v1/scenario-questions (query "subject", "difficulty", "exam_scope", "sample", "all")
  void List(web::Context& c) const;
  // GET /api/v1/scenario-questions/:id
  void Get(web::Context& c) const;
  // POST /api/v1/scenario-questions/compose
  void Compose(web::Context& c) const;
  // POST /api/v1/scenario-questions
  void Create(web::Context& c) const;
  // PUT /api/v1/scenario-questions/:id
  void Update(web::Context& c) const;
  // DELETE /api/v1/scenario-questions/:id
  void Delete(web::Context& c) const;
};

// The reply form of a question; options and answer are JSON values.
web::ojson ToJSON(const repository::ScenarioQuestionItem& q);

}  // namespace orvella::scenarioquestionhandler
