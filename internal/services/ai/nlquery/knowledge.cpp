/*
 * Turns texts into embedded knowledge rows and ranks those rows against a question. ReindexAll
 * stores the output of FixedPieces, MaybeFeedbackToKnowledge adds a single answered question, and
 * Retrieve reads the rows back, scores them and joins the best into one text. All three embed with
 * rag.embedding_model, because cosine scores mean something only between vectors of the same
 * model. Errors from the model client are not caught here and reach the caller.
 */
#include "internal/services/ai/nlquery/knowledge.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "internal/repository/ai/nl_knowledge.h"
#include "internal/services/ai/nlquery/intents.h"
#include "internal/services/ai/nlquery/schema.h"

namespace orvella::nlquery {
namespace {

// A knowledge row before it is embedded. `content` is the text that gets the vector and is later
// quoted in a retrieval; `title` labels the hit.
struct Piece {
  std::string kind, title, content, source;
};

std::string IntentJSON(const std::string& intent) {
  return nlohmann::json{{"intent", intent}}.dump();
}

// Builds the pieces from `mode` and constant tables alone, with no model or store access. The view
// columns, glossary, SQL examples and sample questions depend on the mode; the list of sample
// intents and the counter-examples do not.
std::vector<Piece> FixedPieces(const std::string& mode) {
  std::vector<Piece> out;
  for (const SchemaTable& t : SchemaTables(mode, false)) {
    // One piece per column, titled "view.column", lets a question match a single field instead of
    // a whole view.
    for (const SchemaColumn& c : t.columns) {
      out.push_back({"schema", t.name + "." + c.name,
                     "VIEW " + t.name + " 字段 " + c.name + " (" + c.type + "): " + c.description,
                     "schema:" + t.name});
    }
  }
  for (const GlossaryEntry& g : GlossaryEntries(mode)) {
    out.push_back({"glossary", g.term, g.term + ": " + g.definition, "glossary"});
  }
  static const std::vector<std::pair<std::string, std::string>> intents = {
      {"stats_overview", "最近30天教学概览"},
      {"stats_by_subject", "各学科实验课次数"},
      {"stats_by_class", "各班级课次排名"},
      {"exam_analytics_summary", "某次考试及格率"},
      {"org_grade_summary", "组织成绩汇总"},
      {"school_org_scale", "咱们学校有几个班级、几个学生"},
      {"stats_trend", "最近30天课次趋势"},
      {"list_semesters", "有哪些学期"},
      {"upper_stats_overview", "各校课次汇总"},
      {"upper_stats_by_school", "按学校统计课次"},
      {"upper_stats_by_class", "按年级班级统计课次"},
      {"upper_stats_by_grade", "各年级课次统计"},
      {"upper_org_scale", "有多少学校、多少班级"},
  };
  // Each sample question is joined to its answer in the JSON form the intent parser reads, such as
  // {"intent":"stats_trend"}.
  for (const auto& [intent, q] : intents) {
    out.push_back({"intent", intent, q + " -> " + IntentJSON(intent), "intent:" + intent});
  }
  // The complete example text is one piece with one vector, so a hit on it brings in all the
  // examples.
  out.push_back({"example", "sql_examples", SQLExamples(mode), "examples"});
  for (const std::string& q : ExampleQuestions(mode)) {
    out.push_back({"example", q, "示例问法: " + q, "examples:questions"});
  }
  struct SQLPiece {
    std::string title, question, sql;
  };
  std::vector<SQLPiece> sql = {
      {"在读学生名单", "在读学生名单",
       "SELECT student_name, student_no, class_name FROM nl_org_students ORDER BY class_name "
       "LIMIT 100"},
      {"教师名单", "教师名单",
       "SELECT name, role_group FROM nl_school_staff WHERE role = 'teacher' ORDER BY name LIMIT "
       "100"},
      {"有哪些考务", "有哪些考务",
       "SELECT title, status, semester_name FROM nl_exam_tasks_enriched ORDER BY created_at DESC "
       "LIMIT 50"},
      {"课次趋势", "最近30天课次趋势",
       "SELECT stat_date, session_count FROM nl_lesson_daily_trend ORDER BY stat_date DESC LIMIT "
       "30"},
  };
  if (mode == "upper") {
    sql.push_back({"各校课次趋势", "各校课次趋势",
                   "SELECT school_name, stat_date, session_count FROM nl_upper_daily_trend ORDER "
                   "BY stat_date DESC LIMIT 100"});
  }
  for (const SQLPiece& s : sql) {
    out.push_back({"example", s.title, "Q: " + s.question + "\nSQL: " + s.sql, "examples:sql"});
  }
  // Counter-examples show which questions must not become a query, or which intent is easily
  // confused with another.
  const std::string unknown = IntentJSON("unknown");
  out.push_back(
      {"intent", "反例-闲聊", "你好 -> " + unknown + " 不要查询数据库", "intent:negative"});
  out.push_back({"intent", "反例-闲聊", "谢谢 -> " + unknown, "intent:negative"});
  out.push_back({"intent", "反例-上级学生数",
                 "全校有多少学生 -> unknown 或 upper_org_scale；学籍学生数在学校端查询",
                 "intent:negative"});
  out.push_back({"intent", "反例-组织人数",
                 "几个班级/几个学生/几个老师 -> school_org_scale；不是 stats_by_class 或 "
                 "org_grade_summary",
                 "intent:negative"});
  return out;
}

// Rounds to four decimals for the reported score, for example 0.912345 to 0.9123. Filtering and
// sorting use the unrounded value.
double Round4(double x) { return std::round(x * 10000) / 10000; }

}  // namespace

// Dot product over the product of the lengths: {3,4} and {4,3} give 24 / (5 * 5) = 0.96. With
// vectors of unequal size the extra components of the longer one are ignored.
double CosineSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // A zero vector has no direction; without this return the division would be 0/0 and yield NaN.
  if (na == 0 || nb == 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

void KnowledgeIndexer::ReindexAll(const CancelCheck& cancelled) const {
  // Runs before the check of `enabled`, so a call with retrieval switched off still clears the
  // fixed pieces and then stops.
  repository::DeleteFixedNLKnowledge(store);
  if (!rag.enabled) return;
  for (const Piece& p : FixedPieces(mode)) {
    std::vector<double> v = client.Embed(rag.embedding_model, p.content, cancelled);
    repository::UpsertNLKnowledge(store, {.kind = p.kind,
                                          .title = p.title,
                                          .content = p.content,
                                          .embedding = std::move(v),
                                          .source = p.source,
                                          .is_active = true});
  }
}

std::string AuditSQL(const std::string& sql, const std::string& intent) {
  if (!sql.empty()) return sql;
  if (!intent.empty() && intent != "unknown" && intent != "text2sql") return "-- intent:" + intent;
  return "";
}

bool MaybeFeedbackToKnowledge(repository::Store& store, const config::NlQueryRAGConfig& rag,
                              const OllamaClient& client, const std::string& question,
                              const std::string& intent, const std::string& sql, int row_count,
                              const std::string& feedback, const CancelCheck& cancelled) {
  // All conditions are tested before Embed, so a declined answer costs no model call.
  if (!rag.enabled || !rag.feedback_to_knowledge || feedback != "good" || row_count <= 0) {
    return false;
  }
  // Question, intent and SQL are embedded together, so the vector reflects all three and a later
  // hit shows how the question was answered.
  const std::string content =
      "Q: " + question + "\nIntent: " + intent + "\nSQL: " + AuditSQL(sql, intent);
  std::vector<double> v = client.Embed(rag.embedding_model, content, cancelled);
  repository::UpsertNLKnowledge(store, {.kind = "qa",
                                        .title = question,
                                        .content = content,
                                        .embedding = std::move(v),
                                        .source = "audit",
                                        .is_active = true});
  return true;
}

// Returns an empty Retrieval when retrieval is off, no rows exist or the question gets no vector.
// Rows are listed before the question is embedded, which spares the model call when there is
// nothing to search.
Retrieval Retriever::Retrieve(const std::string& question, const std::string& mode,
                              const CancelCheck& cancelled) const {
  Retrieval out;
  if (!rag.enabled) return out;
  std::vector<std::string> kinds = rag.kinds;
  // Added to a local copy, so the configured kinds stay as they are for other calls.
  if (mode == "upper") kinds.push_back("upper_schema");
  const std::vector<repository::NLKnowledgeRow> rows = repository::ListNLKnowledge(store, kinds);
  if (rows.empty()) return out;
  const std::vector<double> q = client.Embed(rag.embedding_model, question, cancelled);
  if (q.empty()) return out;
  // Points into `rows`, which therefore has to outlive `kept` and stay unmodified.
  struct Scored {
    const repository::NLKnowledgeRow* row;
    double score;
  };
  std::vector<Scored> kept;
  for (const auto& r : rows) {
    if (!r.embedding) continue;
    const double s = CosineSimilarity(q, *r.embedding);
    // A threshold not above 0 means 0.65. The comparison is inclusive, so a score equal to the
    // threshold is kept.
    const double min = rag.min_score > 0 ? rag.min_score : 0.65;
    if (s >= min) kept.push_back({&r, s});
  }
  // Best score first; the stable sort leaves equal scores in the order the store listed them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // A top_k below 1 means 5: with eight rows kept and top_k 0, the last three are dropped.
  const size_t top = rag.top_k >= 1 ? size_t(rag.top_k) : 5;
  if (kept.size() > top) kept.resize(top);
  for (const Scored& s : kept) {
    out.hits.push_back({.kind = s.row->kind, .title = s.row->title, .score = Round4(s.score)});
    out.text += "[" + s.row->kind + "] " + s.row->title + "\n" + s.row->content + "\n\n";
  }
  return out;
}

}  // namespace orvella::nlquery
