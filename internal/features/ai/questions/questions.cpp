/*
 * Answers staff questions put in natural language and manages what is kept about them. Query runs
 * the question through the shared service and records it in the audit table; the audit ID in its
 * reply is what Feedback and DeleteHistory later take to find the row. Those two and History pass
 * the caller's user ID to the repository along with their request. A good rating may carry an
 * audited question into the retrieval knowledge, which KnowledgeStats counts and KnowledgeReindex
 * rebuilds. The handlers keep no state of their own between requests and work on the
 * configuration, store and service they were built with.
 */
#include <nlohmann/json.hpp>

#include "internal/features/ai/questions/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/ai/model_sql.h"
#include "internal/repository/ai/nl_audit.h"
#include "internal/repository/ai/nl_knowledge.h"
#include "internal/repository/core/store.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/nlquery/knowledge.h"
#include "internal/services/ai/nlquery/schema.h"
#include "internal/services/ai/nlquery/service.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::ai::questions {
namespace {

using web::ojson;
namespace nlq = orvella::nlquery;

// The client of retrieval's embeddings: nl_query's address and model, the default time-out.
nlq::OllamaClient KnowledgeClient(const config::Config& cfg) {
  return {.base_url = cfg.nl_query.ollama_base_url, .model = cfg.nl_query.model};
}

}  // namespace

// Only the question is required. Two failures are told apart: a busy refusal ends the request with
// 429, while a failed audit is logged and the answer is still sent.
void Handler::Query(web::Context& c) const {
  nlq::QueryInput in;
  web::Binder b(c);
  b.Text("question", in.question).Required();
  b.Int("semester_id", in.semester_id);
  b.Int("exam_task_id", in.exam_task_id);
  b.Int("days", in.days);
  b.Int("limit", in.limit);
  b.Text("context_id", in.context_id);
  if (!b.Ok()) return b.Fail();
  const auth::Claims& me = middleware::Caller(c);
  // User, role and mode come from the login claims and the configuration, not from the request
  // body, so a client cannot choose them.
  in.user_id = me.user_id;
  in.role = me.role;
  in.mode = cfg.mode;

  nlq::Result r;
  try {
    // The check lets the service notice that the client has gone while the query is under way.
    r = service.Query(in, c.ClientGoneCheck());
  } catch (const repository::ModelSQLBusy& e) {
    // Refused before anything ran: not an answered question, so not audited.
    throw web::HttpError(429, e.text());
  }
  if (!cfg.nl_query.allow_show_sql) r.sql.clear();
  try {
    // The insert must come before the reply, because the new row's ID is part of it. An r.error is
    // recorded too, so a question that ended in an error inside the service still gets its row and
    // a 200 reply.
    r.audit_id =
        repository::InsertNLQueryAudit(store, {.user_id = in.user_id,
                                               .question = in.question,
                                               .intent = r.intent,
                                               .generated_sql = nlq::AuditSQL(r.sql, r.intent),
                                               .row_count = r.row_count,
                                               .execution_ms = r.execution_ms,
                                               .error = r.error});
  } catch (const std::exception& e) {
    // The answer goes out without its audit ID.
    log::Error("nl query audit failed", {{"error", pg::ErrorMessage(e)}});
  }
  c.JSON(200, nlq::ToJSON(r));
}

// Built from the mode and the use_summary setting alone; no store is passed.
void Handler::Schema(web::Context& c) const {
  c.JSON(200, nlq::SchemaResponse(cfg.mode, cfg.nl_query.use_summary));
}

// A positive page_size wins over limit: page_size=10&limit=50 gives 10, limit=50 alone gives 50,
// and neither gives 20.
void Handler::History(web::Context& c) const {
  const int page = web::QueryInt(c, "page", 1);
  int page_size = web::QueryInt(c, "page_size", 0);
  if (page_size <= 0) {
    const std::optional<int64_t> limit = web::QueryInt(c, "limit");
    page_size = limit ? static_cast<int>(*limit) : 20;
  }
  const repository::NLQueryAuditPage p =
      repository::ListNLQueryAuditPage(store, middleware::Caller(c).user_id, page, page_size);
  ojson items = ojson::array();
  for (const auto& row : p.items) items.push_back(repository::ToJSON(row));
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", page},
                    {"page_size", page_size}});
}

// The caller's ID goes along with the row's ID, so the repository can tell whose history is meant.
// Zero and negative IDs are refused before the store is asked.
void Handler::DeleteHistory(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  if (id <= 0) throw web::HttpError(400, "invalid id");
  repository::DeleteNLQueryAudit(store, id, middleware::Caller(c).user_id);
  c.JSON(200, ojson{{"ok", true}});
}

// The rating is stored first and the knowledge is fed afterwards, so trouble with the embeddings
// cannot undo a rating.
void Handler::Feedback(web::Context& c) const {
  int64_t audit_id = 0;
  std::string feedback;
  web::Binder b(c);
  b.Int("audit_id", audit_id).Required();
  b.Text("feedback", feedback).Required();
  if (!b.Ok()) return b.Fail();
  if (feedback != "good" && feedback != "bad") {
    throw web::HttpError(400, "feedback must be good or bad");
  }
  const int64_t me = middleware::Caller(c).user_id;
  repository::NLQueryAuditRow row;
  try {
    // The row is read before the update because its question, intent, SQL and row count are needed
    // below; a missing row throws here, before anything is written.
    row = repository::GetNLQueryAuditByID(store, audit_id, me);
    repository::SetNLQueryAuditFeedback(store, audit_id, me, feedback);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "not found");
  } catch (const pg::Failure& e) {
    log::Error("nl query feedback failed", {{"error", pg::ErrorMessage(e)}});
    throw web::HttpError(400, "feedback failed");
  }
  // Stays false for a bad rating, for retrieval or its feedback setting switched off, and when
  // indexing throws. The reply is "ok" in all these cases, since the rating itself is stored.
  bool indexed = false;
  const config::NlQueryRAGConfig& rag = cfg.nl_query.rag;
  if (feedback == "good" && rag.enabled && rag.feedback_to_knowledge) {
    try {
      indexed = nlq::MaybeFeedbackToKnowledge(store, rag, KnowledgeClient(cfg), row.question,
                                              row.intent, row.generated_sql, row.row_count,
                                              feedback, c.ClientGoneCheck());
    } catch (const std::exception& e) {
      log::Warn("nl query feedback knowledge failed", {{"error", pg::ErrorMessage(e)}});
    }
  }
  c.JSON(200, ojson{{"ok", true}, {"knowledge_indexed", indexed}});
}

void Handler::KnowledgeStats(web::Context& c) const {
  // Starts as an object so that an empty knowledge base answers {"counts": {}} and not null.
  ojson counts = ojson::object();
  for (const auto& [kind, n] : repository::CountNLKnowledgeByKind(store)) counts[kind] = n;
  c.JSON(200, ojson{{"counts", std::move(counts)}});
}

// The rebuild runs inside the request: the reply is sent after ReindexAll returns, and the check
// lets it notice a client that has left.
void Handler::KnowledgeReindex(web::Context& c) const {
  if (!cfg.nl_query.rag.enabled) throw web::HttpError(400, "rag disabled");
  try {
    nlq::KnowledgeIndexer{
        .store = store, .rag = cfg.nl_query.rag, .client = KnowledgeClient(cfg), .mode = cfg.mode}
        .ReindexAll(c.ClientGoneCheck());
  } catch (const nlq::ModelError& e) {
    // The model server's own text; a database failure keeps to the route's text.
    throw web::HttpError(500, e.what());
  }
  c.JSON(200, ojson{{"ok", true}});
}

}  // namespace orvella::features::ai::questions
