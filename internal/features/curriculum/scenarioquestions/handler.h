// The endpoints of the scenario question bank (scenarioquestions.cpp), and a question's reply
// form.
#pragma once

#include "internal/features/curriculum/scenarioquestions/scenarioquestions.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ScenarioQuestionItem;
}  // namespace orvella::repository

namespace orvella::features::curriculum::scenarioquestions {

struct Handler : ScenarioQuestionsDeps {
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

}  // namespace orvella::features::curriculum::scenarioquestions
