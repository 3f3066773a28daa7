/*
 * Takes a question through optional knowledge retrieval, then the intent route, then the model-SQL
 * route, as the configured route allows. Query decides which answer wins, while RunIntent and
 * RunText2SQL each produce one candidate. In the hybrid route an intent answer judged insufficient
 * is held in reserve while SQL is tried. A failed SQL run becomes an error Result or gives way to
 * that reserve, except when the reader is busy, which is thrown on to the caller.
 */
#include "internal/services/ai/nlquery/service.h"

#include <chrono>

#include "internal/services/ai/nlquery/clarify.h"
#include "internal/services/ai/nlquery/executor.h"
#include "internal/services/ai/nlquery/intents.h"
#include "internal/services/ai/nlquery/knowledge.h"
#include "internal/services/ai/nlquery/rules.h"
#include "internal/services/ai/nlquery/schema.h"
#include "internal/services/ai/nlquery/sqlcheck.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nlquery {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Result ErrorResult(std::string message) {
  Result r;
  r.error = std::move(message);
  return r;
}

// The text a failure of a question reads: the database's own line for a server error; for the
// reader's connection that could not be opened, a fixed text (the cause is logged).
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const pg::SqlError*>(&e) != nullptr) return pg::ErrorMessage(e);
  if (dynamic_cast<const repository::ModelSQLUnavailable*>(&e) != nullptr) {
    log::Error("nl query reader unavailable", {{"error", e.what()}});
    return "query failed";
  }
  return e.what();
}

Result Chitchat(const std::string& mode) {
  return ClarificationResult("unknown", VagueClarification(mode));
}

// Zero does not count as low: 0 gives false, 0.59 true and 0.6 false.
bool IsLowConfidence(double c) { return c > 0 && c < 0.6; }

}  // namespace

// The store and the nl_query section are held by reference, so both must outlive the service.
// Members initialise in their declared order, and cfg_ must stay ahead of ollama_ and reader_,
// which read it.
Service::Service(repository::Store& store, const config::Config& cfg)
    : store_(store),
      cfg_(cfg.nl_query),
      mode_(cfg.mode),
      ollama_{.base_url = cfg_.ollama_base_url,
              .model = cfg_.model,
              .timeout = std::chrono::seconds(cfg_.timeout_sec)},
      reader_({.server_conn = cfg.postgres.url,
               .password = cfg_.reader_password,
               .max_runs = store.pool.MaxConns() / 4,
               .connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
                   store.pool.Options().acquire_wait)}) {}

Result Service::Query(const QueryInput& in, const CancelCheck& cancelled) const {
  const Clock::time_point start = Clock::now();
  // Two settings are called mode: this one picks the route, while mode_ is the server mode that
  // picks the school or upper variant.
  const std::string route = text::ToLower(text::TrimSpace(cfg_.mode));
  const bool intent_route = route == "intent" || route == "hybrid";
  const bool sql_route = route == "text2sql" || route == "hybrid";

  Retrieval knowledge;
  if (cfg_.rag.enabled) {
    try {
      knowledge = Retriever{.store = store_, .rag = cfg_.rag, .client = ollama_}.Retrieve(
          in.question, mode_, cancelled);
    } catch (const std::exception& e) {
      // Retrieval only enriches the prompts, so on failure the question goes on with empty
      // knowledge.
      log::Warn("nl query retrieval failed", {{"error", e.what()}});
      knowledge = {};
    }
  }
  auto finish = [&](Result r) {
    r.retrieved_knowledge = knowledge.hits;
    // Zero counts as unset: a time the SQL executor measured is kept, otherwise the whole elapsed
    // time, model calls included, is filled in.
    if (r.execution_ms == 0) r.execution_ms = MillisSince(start);
    return r;
  };

  const std::string n = NormalizeQuestion(in.question);
  const bool prefers_sql = QuestionIsEntityList(n) || QuestionPrefersText2SQL(mode_, n);
  std::optional<Result> intent_answer;
  if (intent_route && !prefers_sql) {
    Result r = finish(RunIntent(in, knowledge.text, cancelled));
    // A clarification or an error is final here, even in the hybrid route; SQL is tried only after
    // an intent that ran.
    if (!r.clarification.empty() || !r.error.empty()) return r;
    if (!(sql_route && (IntentNeedsSQLFallback(mode_, in.question, r.intent) ||
                        IntentResultNeedsSQLFallback(&r, in.question)))) {
      return r;
    }
    intent_answer = std::move(r);
  }
  const ExamAndSemesterResolver exams{.store = store_, .mode = mode_};
  const bool exam_resolved = exams.HasResolvedExamInQuestion(&in);
  // Once the question resolves to an exam, SQL is skipped and any intent answer held in reserve is
  // returned below.
  if (sql_route && !exam_resolved) {
    try {
      return finish(RunText2SQL(in, knowledge.text, cancelled));
    } catch (const repository::ModelSQLBusy&) {
      // Caught ahead of the general handler, which would turn it into an ordinary error Result.
      throw;
    } catch (const std::exception& e) {
      // The reserve replaces the SQL error only if it carries rows; it has already been through
      // finish.
      if (intent_answer && intent_answer->rows) return *intent_answer;
      return finish(ErrorResult(FailureText(e)));
    }
  }
  if (intent_answer) return *intent_answer;
  return finish(ErrorResult("无法理解您的问题，请尝试示例问法"));
}

// Settles the parameters first (model or keyword rules, then the resolver and question rules),
// asks back if something needed is still open, and only then executes. The order matters, since
// each step reads the intent or ids left by the one before.
Result Service::RunIntent(const QueryInput& in, const std::string& knowledge,
                          const CancelCheck& cancelled) const {
  if (std::optional<Result> r = PrecheckQuestion(mode_, in.question)) return *r;
  const std::string prompt = IntentSystemPrompt(mode_, knowledge) + "\n\n用户问题：" + in.question;
  IntentParams p;
  try {
    p = ParseIntentJSON(ollama_.Generate(prompt, true, cancelled));
    // Request values only fill gaps: if the model gives days 0 and the request 7, 7 is used, but a
    // model's 30 stays.
    if (p.exam_task_id <= 0 && in.exam_task_id > 0) p.exam_task_id = in.exam_task_id;
    if (p.semester_id <= 0 && in.semester_id > 0) p.semester_id = in.semester_id;
    if (p.days == 0 && in.days > 0) p.days = in.days;
    if (p.limit <= 0 && in.limit > 0) p.limit = in.limit;
    p.intent = NormalizeIntentForMode(mode_, p.intent);
  } catch (const ModelError&) {
    // The model is down or answered nonsense: the keyword rules choose instead.
    p = FallbackIntent(in.question, &in, mode_);
  }
  const ExamAndSemesterResolver exams{.store = store_, .mode = mode_};
  exams.ResolveExamTaskFromQuestion(&in, &p);
  RemapIntentFromQuestion(mode_, &p, in.question);
  ReconcileIntentConfidence(mode_, in.question, &p);
  p.intent = RefineExamIntentForQuestion(in.question, p.intent);
  // A known exam task outweighs the model's doubt: with task 12 and an exam question, an "unknown"
  // intent at 0.3 is guessed again from the question and raised to 0.9. Being the first branch, it
  // also bypasses the vague-question reply below.
  if (p.exam_task_id > 0 && QuestionImpliesExam(in.question) && p.intent != "org_grade_summary") {
    p.intent = RefineExamIntentForQuestion(in.question, GuessExamIntent(in.question));
    p.confidence = 0.9;
  } else if (p.intent == "unknown" || IsLowConfidence(p.confidence)) {
    return Chitchat(mode_);
  }
  if (!IsExecutableIntent(p.intent)) return Chitchat(mode_);
  if (std::optional<Result> r = CheckIntentCoverage(mode_, in.question, p.intent)) return *r;
  if (mode_ != "upper") {
    // The current semester is resolved before deciding whether to ask for one, and the semester is
    // asked for before the exam.
    exams.ResolveCurrentSemester(&in, &p);
    if (QuestionNeedsSemesterChoice(in.question, &p)) return exams.ClarifySemester(in, p.intent);
    if (p.exam_task_id <= 0 && ShouldClarifyExamTask(in.question, p.intent)) {
      return exams.ClarifyExamTask(in, NeedsExamTask(p.intent) ? p.intent
                                                               : GuessExamIntent(in.question));
    }
  }
  try {
    Result r = IntentExecutor{.store = store_, .mode = mode_}.Execute(&p, in);
    if (r.intent.empty()) r.intent = p.intent;
    return r;
  } catch (const pg::Failure& e) {
    // A fixed query's database failure is logged, never shown.
    log::Error("nl query intent failed", {{"intent", p.intent}, {"error", pg::ErrorMessage(e)}});
    Result r = ErrorResult("query failed");
    r.intent = p.intent;
    return r;
  } catch (const std::exception& e) {
    Result r = ErrorResult(e.what());
    r.intent = p.intent;
    return r;
  }
}

// Generates one statement and runs it, with at most one repair attempt; what still fails is thrown
// to Query.
Result Service::RunText2SQL(const QueryInput& in, const std::string& knowledge,
                            const CancelCheck& cancelled) const {
  const std::string prompt =
      SQLSystemPrompt(SchemaText(mode_, cfg_.use_summary), SQLExamples(mode_), knowledge) +
      "\n\n用户问题：" + in.question + "\nSQL:";
  const SQLExecutor executor{.reader = reader_,
                             .user_id = in.user_id,
                             .timeout_ms = int(cfg_.statement_timeout_sec * 1000),
                             .max_rows = int(cfg_.max_rows),
                             .use_summary = cfg_.use_summary};
  const std::string sql = ExtractSQL(ollama_.Generate(prompt, false, cancelled));
  Result r;
  try {
    r = executor.Execute(sql);
  } catch (const repository::ModelSQLBusy&) {
    throw;
  } catch (const repository::ModelSQLUnavailable&) {
    throw;  // the statement is not at fault: nothing to repair
  } catch (const std::exception& first) {
    // A statement time-out of zero or less also turns the repair attempt off.
    if (cfg_.statement_timeout_sec <= 0) throw;
    // Saved because a bare throw inside the inner handler would rethrow the ModelError instead of
    // this failure.
    const std::exception_ptr failed = std::current_exception();
    std::string repaired;
    try {
      repaired = ollama_.Generate(
          prompt + "\n\nSQL 执行错误: " + FailureText(first) + "\n请修正后只输出 SQL:", false,
          cancelled);
    } catch (const ModelError&) {
      std::rethrow_exception(failed);  // the first run's failure stands
    }
    // The repaired statement passes through the same validation and row cap as the first.
    r = executor.Execute(ExtractSQL(repaired));
  }
  r.intent = "text2sql";
  return r;
}

}  // namespace orvella::nlquery
