// The natural-language query's endpoints (questions.cpp).
#pragma once

#include "internal/features/ai/questions/questions.h"
#include "platform/web/web.h"

namespace orvella::features::ai::questions {

struct Handler : QuestionsDeps {
  // POST /api/v1/nl-query {"question", "semester_id", "exam_task_id", "days", "limit",
  // "context_id"}: the answer, audited; 429 {"error":"too many queries"} when its model SQL would
  // go past the runs allowed at once (on the server, or one per user).
  void Query(web::Context& c) const;
  // GET /api/v1/nl-query/schema
  void Schema(web::Context& c) const;
  // GET /api/v1/nl-query/history?page=&page_size=&limit=
  void History(web::Context& c) const;
  // DELETE /api/v1/nl-query/history/:id
  void DeleteHistory(web::Context& c) const;
  // POST /api/v1/nl-query/feedback {"audit_id", "feedback": "good"|"bad"}
  void Feedback(web::Context& c) const;
  // GET /api/v1/nl-query/knowledge/stats
  void KnowledgeStats(web::Context& c) const;
  // POST /api/v1/nl-query/knowledge/reindex
  void KnowledgeReindex(web::Context& c) const;
};

}  // namespace orvella::features::ai::questions
