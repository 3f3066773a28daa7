/*
 * Runs a query only after its text has passed two stages of checks. ValidateSQL makes plain text
 * tests first, then CheckRelations parses the text with the PostgreSQL grammar and Walk descends
 * the tree, carrying the WITH names visible at each point. A refusal at either stage leaves as
 * SQLRefused. SQLExecutor::Execute passes in the row cap, may swap in a summary view, runs the
 * text and fills Result.
 */
#include "internal/nlquery/sqlcheck.h"

#include <pg_query.h>
#include <re2/re2.h>

#include <chrono>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/ai/model_sql.h"
#include "pkg/text/text.h"

namespace orvella::nlquery {
namespace {

using json = nlohmann::json;

// Word boundaries keep column names usable: updated_at passes, since the letter d follows
// "update", while UPDATE as a word of its own is refused, even inside a string literal.
const RE2& ForbiddenWords() {
  static const RE2 re(
      R"((?i)\b(INSERT|UPDATE|DELETE|DROP|TRUNCATE|ALTER|CREATE|GRANT|REVOKE|EXECUTE|COPY)\b)");
  return re;
}
const RE2& ViewName() {
  static const RE2 re(R"((?i)\bnl_[a-z0-9_]+\b)");
  return re;
}
const RE2& LimitWord() {
  static const RE2 re(R"((?i)\bLIMIT\b)");
  return re;
}

// Functions a query may call: aggregates, window functions, arithmetic, text, dates and times,
// conditionals and casts. Anything else (settings, files, sleeps, catalogue lookups) is refused.
const std::set<std::string, std::less<>>& AllowedFunctions() {
  static const std::set<std::string, std::less<>> names = {
      // aggregates
      "count", "sum", "avg", "min", "max", "string_agg", "array_agg", "bool_and", "bool_or",
      "every", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop", "var_samp",
      "percentile_cont", "percentile_disc", "mode", "corr",
      // window functions
      "row_number", "rank", "dense_rank", "ntile", "lag", "lead", "first_value", "last_value",
      "nth_value", "percent_rank", "cume_dist",
      // arithmetic
      "abs", "round", "ceil", "ceiling", "floor", "trunc", "mod", "power", "pow", "sqrt", "sign",
      "div", "exp", "ln", "log", "log10", "greatest", "least",
      // text
      "lower", "upper", "length", "char_length", "character_length", "octet_length", "substring",
      "substr", "trim", "btrim", "ltrim", "rtrim", "concat", "concat_ws", "replace", "left",
      "right", "position", "strpos", "split_part", "lpad", "rpad", "initcap", "reverse",
      "repeat", "to_char", "starts_with",
      // dates and times
      "date_trunc", "date_part", "extract", "now", "age", "make_date", "make_timestamp",
      "make_interval", "justify_days", "justify_hours", "justify_interval", "timezone",
      "isfinite", "overlaps",
      // conditionals and casts
      "coalesce", "nullif", "to_number", "to_date", "to_timestamp", "date",
  };
  return names;
}

// Types a value may be cast to.
const std::set<std::string, std::less<>>& AllowedTypes() {
  static const std::set<std::string, std::less<>> names = {
      "int2", "int4", "int8", "int", "integer", "smallint", "bigint", "numeric", "decimal",
      "float4", "float8", "real", "double precision", "text", "varchar", "bpchar", "char",
      "bool", "boolean", "date", "time", "timetz", "timestamp", "timestamptz", "interval",
  };
  return names;
}

[[noreturn]] void Forbidden() { throw SQLRefused("forbidden table reference"); }

std::string Str(const json& node) {
  if (auto it = node.find("String"); it != node.end()) return it->value("sval", "");
  return "";
}

// The last name of a qualified name list; its qualifier, when there is one, must be
// pg_catalog (the system's own spelling of built-in functions and types).
std::string LastName(const json& names) {
  // The parser writes x::int as pg_catalog.int4, which yields int4, while a plain count yields
  // count; a name of three parts is refused outright.
  if (!names.is_array() || names.empty() || names.size() > 2) Forbidden();
  if (names.size() == 2 && Str(names[0]) != "pg_catalog") Forbidden();
  return Str(names.back());
}

using Scope = std::set<std::string, std::less<>>;

void Walk(const json& node, const Scope& scope);

// The scope is taken by value: names of this WITH go into a copy, so they reach this SELECT and
// what is nested in it but not its parent or siblings.
void WalkSelect(const json& s, Scope scope) {
  if (auto w = s.find("withClause"); w != s.end()) {
    const json& clause = w->contains("WithClause") ? (*w)["WithClause"] : *w;
    const bool recursive = clause.value("recursive", false);
    std::vector<std::string> names;
    const json ctes = clause.value("ctes", json::array());
    for (const json& c : ctes) names.push_back(c.value("CommonTableExpr", json::object()).value("ctename", ""));
    for (size_t i = 0; i < ctes.size(); ++i) {
      // A query of a WITH sees the names defined before it, all of them when recursive.
      Scope inner = scope;
      for (size_t j = 0; j < names.size(); ++j) {
        // In WITH a AS (...), b AS (...), the query of b may read a, but a may read b only under
        // RECURSIVE; otherwise b is tested there like a real relation and refused.
        if (recursive || j < i) inner.insert(names[j]);
      }
      const json cte = ctes[i].value("CommonTableExpr", json::object());
      if (auto q = cte.find("ctequery"); q != cte.end()) Walk(*q, inner);
    }
    scope.insert(names.begin(), names.end());
  }
  for (auto it = s.begin(); it != s.end(); ++it) {
    if (it.key() == "withClause") continue;
    // SELECT ... INTO makes a table; FOR UPDATE/SHARE takes locks.
    if (it.key() == "intoClause" || it.key() == "lockingClause") Forbidden();
    Walk(it.value(), scope);
  }
}

// Object keys name the node types, so the branch is picked by key. Nodes without a branch of their
// own are still descended into, which is how subqueries in joins, conditions or select lists reach
// the RangeVar check.
void Walk(const json& node, const Scope& scope) {
  if (node.is_array()) {
    for (const json& n : node) Walk(n, scope);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "SelectStmt") {
      WalkSelect(v, scope);
    } else if (k == "RangeVar") {
      const std::string schema = v.value("schemaname", "");
      const std::string rel = v.value("relname", "");
      // A WITH name hides a real relation only when written without a schema; public.x is not
      // matched against the scope and needs the nl_ prefix.
      if (schema.empty() && scope.contains(rel)) continue;
      if (!schema.empty() && schema != "public") Forbidden();
      // The parser folds unquoted names to lower case, so NL_Scores arrives as nl_scores and
      // passes, while the same name in double quotes is refused.
      if (!rel.starts_with("nl_")) Forbidden();
    } else if (k == "FuncCall") {
      if (!AllowedFunctions().contains(LastName(v.value("funcname", json::array())))) Forbidden();
      Walk(v, scope);
    } else if (k == "TypeCast") {
      const json type = v.value("typeName", json::object());
      if (!AllowedTypes().contains(LastName(type.value("names", json::array())))) Forbidden();
      Walk(v, scope);
    } else if (k == "IntoClause" || k == "InsertStmt" || k == "UpdateStmt" ||
               k == "DeleteStmt" || k == "MergeStmt" || k == "RangeTableFunc") {
      // CheckRelations tests the type of the outer statement only; a data-changing statement
      // inside a WITH query is stopped here.
      Forbidden();
    } else {
      Walk(v, scope);
    }
  }
}

// Rule 6 on the parser's tree: every relation an nl_ view or a name of the query's own WITH,
// every function and cast on the fixed lists.
void CheckRelations(const std::string& sql) {
  PgQueryParseResult parsed = pg_query_parse(sql.c_str());
  // The parse result is C memory, so this guard frees it on each way out, including the throws
  // below.
  struct Free {
    PgQueryParseResult& r;
    ~Free() { pg_query_free_parse_result(r); }
  } free_result{parsed};
  if (parsed.error != nullptr) {
    throw SQLRefused(parsed.error->message != nullptr ? parsed.error->message : "syntax error");
  }
  // Unreadable JSON gives a discarded value instead of an exception, hence an empty list, and is
  // refused by the count test like a text with no statement.
  const json tree = json::parse(parsed.parse_tree, nullptr, false);
  const json stmts = tree.is_object() ? tree.value("stmts", json::array()) : json::array();
  if (stmts.size() != 1) throw SQLRefused("multiple statements not allowed");
  const json stmt = stmts[0].value("stmt", json::object());
  if (!stmt.contains("SelectStmt")) throw SQLRefused("only SELECT allowed");
  Walk(stmt, Scope{});
}

}  // namespace

bool StringsContainsIgnoreCase(std::string_view s, std::string_view part) {
  return text::ToLower(s).find(text::ToLower(part)) != std::string::npos;
}

// Replaces the first match only. The offset comes from the lowered copy but cuts s itself: for
// FROM NL_A x with nl_a and nl_b it is 5, giving FROM nl_b x.
std::string ReplaceIgnoreCase(std::string_view s, std::string_view old_name,
                              std::string_view new_name) {
  const size_t at = text::ToLower(s).find(text::ToLower(old_name));
  if (at == std::string::npos) return std::string(s);
  std::string out(s.substr(0, at));
  out += new_name;
  out += s.substr(at + old_name.size());
  return out;
}

std::string ValidateSQL(std::string_view sql, int max_rows) {
  const std::string t = text::TrimSpace(sql);
  if (t.empty()) throw SQLRefused("empty sql");
  const std::vector<std::string> pieces = text::Split(t, ";");
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (!text::TrimSpace(pieces[i]).empty()) throw SQLRefused("multiple statements not allowed");
  }
  const std::string upper = text::ToUpper(t);
  if (!upper.starts_with("SELECT") && !upper.starts_with("WITH")) {
    throw SQLRefused("only SELECT allowed");
  }
  if (RE2::PartialMatch(t, ForbiddenWords())) throw SQLRefused("forbidden keyword in sql");
  // One view name anywhere in the text is enough here, so SELECT 1 is refused early;
  // CheckRelations then tests each relation by itself.
  if (!RE2::PartialMatch(t, ViewName())) throw SQLRefused("query must reference nl_* views");
  const std::string lower = text::ToLower(t);
  for (std::string_view w : {"users", "system_config", "password_hash"}) {
    if (lower.find(w) != std::string::npos) Forbidden();
  }
  CheckRelations(t);
  if (RE2::PartialMatch(t, LimitWord())) return t;
  std::string out = t;
  while (!out.empty() && out.back() == ';') out.pop_back();
  // With max_rows 200, SELECT a FROM nl_x; becomes SELECT a FROM nl_x LIMIT 200; zero or a
  // negative value gives 500.
  return out + " LIMIT " + std::to_string(max_rows > 0 ? max_rows : 500);
}

// The pairs run in order on the same text, so a name can pass through both: in a query with avg,
// nl_exam_scores_v first becomes nl_class_exam_stats_v and then nl_class_exam_stats.
std::string PreferSummaryViews(std::string_view sql) {
  std::string out(sql);
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{
                                     "nl_exam_scores", "nl_class_exam_stats"},
                                 {"nl_class_exam_stats_v", "nl_class_exam_stats"}}) {
    if (StringsContainsIgnoreCase(out, from) && StringsContainsIgnoreCase(out, "avg")) {
      out = ReplaceIgnoreCase(out, from, to);
    }
  }
  return out;
}

Result SQLExecutor::Execute(std::string_view sql) const {
  const int cap = max_rows > 0 ? max_rows : 500;
  std::string checked = ValidateSQL(sql, cap);
  // Rewritten after the checks and not validated again, so a replacement name must itself be an
  // nl_ view.
  if (use_summary) checked = PreferSummaryViews(checked);
  const auto start = std::chrono::steady_clock::now();
  repository::ModelSQLTable table = repository::RunModelSQL(store, checked, timeout_ms, cap);
  Result r;
  std::vector<Row> rows;
  rows.reserve(table.rows.size());
  for (auto& row : table.rows) rows.push_back(std::move(row));
  r.MarshalRows(std::move(table.columns), std::move(rows));
  r.sql = std::move(checked);
  // Reaching the cap counts as truncated, so exactly 500 rows at a cap of 500 sets the flag too.
  r.truncated = r.row_count >= cap;
  r.execution_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  return r;
}

}  // namespace orvella::nlquery
