#include "internal/services/ai/nlquery/sqlcheck.h"

#include <pg_query.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/ai/model_sql.h"
#include "internal/services/ai/nlquery/schema.h"
#include "pkg/text/text.h"

namespace orvella::nlquery {
namespace {

using json = nlohmann::json;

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
      "count",
      "sum",
      "avg",
      "min",
      "max",
      "string_agg",
      "array_agg",
      "bool_and",
      "bool_or",
      "every",
      "stddev",
      "stddev_pop",
      "stddev_samp",
      "variance",
      "var_pop",
      "var_samp",
      "percentile_cont",
      "percentile_disc",
      "mode",
      "corr",
      // window functions
      "row_number",
      "rank",
      "dense_rank",
      "ntile",
      "lag",
      "lead",
      "first_value",
      "last_value",
      "nth_value",
      "percent_rank",
      "cume_dist",
      // arithmetic
      "abs",
      "round",
      "ceil",
      "ceiling",
      "floor",
      "trunc",
      "mod",
      "power",
      "pow",
      "sqrt",
      "sign",
      "div",
      "exp",
      "ln",
      "log",
      "log10",
      "greatest",
      "least",
      // text
      "lower",
      "upper",
      "length",
      "char_length",
      "character_length",
      "octet_length",
      "substring",
      "substr",
      "trim",
      "btrim",
      "ltrim",
      "rtrim",
      "concat",
      "concat_ws",
      "replace",
      "left",
      "right",
      "position",
      "strpos",
      "split_part",
      "lpad",
      "rpad",
      "initcap",
      "reverse",
      "repeat",
      "to_char",
      "starts_with",
      // dates and times
      "date_trunc",
      "date_part",
      "extract",
      "now",
      "age",
      "make_date",
      "make_timestamp",
      "make_interval",
      "justify_days",
      "justify_hours",
      "justify_interval",
      "timezone",
      "isfinite",
      "overlaps",
      // conditionals and casts
      "coalesce",
      "nullif",
      "to_number",
      "to_date",
      "to_timestamp",
      "date",
  };
  return names;
}

// Types a value may be cast to.
const std::set<std::string, std::less<>>& AllowedTypes() {
  static const std::set<std::string, std::less<>> names = {
      "int2",
      "int4",
      "int8",
      "int",
      "integer",
      "smallint",
      "bigint",
      "numeric",
      "decimal",
      "float4",
      "float8",
      "real",
      "double precision",
      "text",
      "varchar",
      "bpchar",
      "char",
      "bool",
      "boolean",
      "date",
      "time",
      "timetz",
      "timestamp",
      "timestamptz",
      "interval",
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
  if (!names.is_array() || names.empty() || names.size() > 2) Forbidden();
  if (names.size() == 2 && Str(names[0]) != "pg_catalog") Forbidden();
  return Str(names.back());
}

using Names = std::vector<std::string>;

// The views of the catalogue (both modes, both names of the exam view) and the columns each
// has in the database: the catalogue's, and the two the catalogue does not show (the exam task
// list's creation time, the class summary's student count).
const std::map<std::string, Names, std::less<>>& ViewColumns() {
  static const std::map<std::string, Names, std::less<>> views = [] {
    std::map<std::string, Names, std::less<>> out;
    std::vector<SchemaTable> tables = SchoolSchemaTables(false);
    for (SchemaTable& t : SchoolSchemaTables(true)) tables.push_back(std::move(t));
    for (SchemaTable& t : UpperSchemaTables()) tables.push_back(std::move(t));
    for (const SchemaTable& t : tables) {
      Names& cols = out[t.name];
      if (!cols.empty()) continue;
      for (const SchemaColumn& c : t.columns) cols.push_back(c.name);
    }
    out["nl_exam_tasks_enriched"].push_back("created_at");
    out["nl_class_exam_stats"].push_back("student_count");
    return out;
  }();
  return views;
}

bool Has(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A relation of a FROM clause as its level sees it: the name it is known by and its columns.
struct Item {
  std::string name;
  Names columns;
};

// The FROM items of one query level, and the level around it (a sub-query sees its outer
// queries' items).
struct Level {
  std::vector<Item> items;
  const Level* outer = nullptr;
};

// What a part of the query sees: the WITH names with their columns, and its query levels.
struct Env {
  std::map<std::string, Names, std::less<>> ctes;
  const Level* level = nullptr;
};

const Item* Lookup(const Level* level, std::string_view name) {
  for (; level != nullptr; level = level->outer) {
    for (const Item& i : level->items) {
      if (i.name == name) return &i;
    }
  }
  return nullptr;
}

// `names` with their first ones renamed by an alias's column list.
Names Renamed(Names names, const json& alias) {
  const json colnames = alias.is_object() ? alias.value("colnames", json::array()) : json::array();
  for (size_t i = 0; i < colnames.size(); ++i) {
    if (i < names.size()) {
      names[i] = Str(colnames[i]);
    } else {
      names.push_back(Str(colnames[i]));
    }
  }
  return names;
}

std::string AliasName(const json& node) {
  const json alias = node.value("alias", json::object());
  return alias.is_object() ? alias.value("aliasname", "") : "";
}

void Walk(const json& node, const Env& env);
Names WalkSelect(const json& s, Env env);

// Columns: a bare name is a column (or a whole row), never a call; a qualified one must name a
// FROM item in sight and one of its columns, since PostgreSQL reads x.f, where f is no column of
// x, as the call f(x).
void CheckColumnRef(const json& v, const Env& env) {
  const json fields = v.value("fields", json::array());
  if (fields.size() <= 1) return;
  if (fields.size() > 2 || !fields[0].contains("String")) Forbidden();
  const Item* item = Lookup(env.level, Str(fields[0]));
  if (item == nullptr) Forbidden();
  if (fields[1].contains("A_Star")) return;
  if (!Has(item->columns, Str(fields[1]))) Forbidden();
}

// (x).f and (x).* select a field of a composite value, and call f(x) where x has none: the
// views have no composite columns, so only subscripts pass.
void CheckIndirection(const json& v, const Env& env) {
  if (auto arg = v.find("arg"); arg != v.end()) Walk(*arg, env);
  for (const json& step : v.value("indirection", json::array())) {
    if (!step.contains("A_Indices")) Forbidden();
    Walk(step, env);
  }
}

// The output name PostgreSQL gives a select list entry without a name of its own, where this
// check needs it ("?column?" where it does not).
std::string FigureName(const json& val) {
  if (auto c = val.find("ColumnRef"); c != val.end()) {
    const json fields = c->value("fields", json::array());
    if (!fields.empty() && fields.back().contains("String")) return Str(fields.back());
  } else if (auto f = val.find("FuncCall"); f != val.end()) {
    const json names = f->value("funcname", json::array());
    if (!names.empty()) return Str(names.back());
  } else if (auto t = val.find("TypeCast"); t != val.end()) {
    const std::string inner = FigureName(t->value("arg", json::object()));
    if (inner != "?column?") return inner;
    const json names = t->value("typeName", json::object()).value("names", json::array());
    if (!names.empty()) return Str(names.back());
  }
  return "?column?";
}

// The columns a select list gives, `*` expanded over the level's items.
Names OutputNames(const json& target_list, const Level& level) {
  Names out;
  for (const json& t : target_list) {
    const json rt = t.value("ResTarget", json::object());
    if (rt.contains("name")) {
      out.push_back(rt.value("name", ""));
      continue;
    }
    const json val = rt.value("val", json::object());
    const json fields = val.value("ColumnRef", json::object()).value("fields", json::array());
    if (fields.empty() || !fields.back().contains("A_Star")) {
      out.push_back(FigureName(val));
    } else if (fields.size() == 1) {
      for (const Item& i : level.items) out.insert(out.end(), i.columns.begin(), i.columns.end());
    } else if (const Item* one = Lookup(&level, Str(fields[0]))) {
      out.insert(out.end(), one->columns.begin(), one->columns.end());
    }
  }
  return out;
}

// The items of one FROM entry, its parts walked: a sub-query sees the outer levels (and, when
// LATERAL, the items before it), a join's condition its own two sides.
std::vector<Item> FromItems(const json& node, const Env& env, const std::vector<Item>& before) {
  if (auto rv = node.find("RangeVar"); rv != node.end()) {
    const std::string schema = rv->value("schemaname", "");
    const std::string rel = rv->value("relname", "");
    const std::string alias = AliasName(*rv);
    Names cols;
    if (auto cte = env.ctes.find(rel); schema.empty() && cte != env.ctes.end()) {
      cols = cte->second;
    } else if (auto view = ViewColumns().find(rel);
               (schema.empty() || schema == "public") && view != ViewColumns().end()) {
      cols = view->second;
    } else {
      Forbidden();
    }
    return {
        Item{alias.empty() ? rel : alias, Renamed(std::move(cols), rv->value("alias", json()))}};
  }
  if (auto sub = node.find("RangeSubselect"); sub != node.end()) {
    Level lateral{before, env.level};
    Env inner = env;
    if (sub->value("lateral", false)) inner.level = &lateral;
    const json query = sub->value("subquery", json::object());
    if (!query.contains("SelectStmt")) Forbidden();
    Names cols = WalkSelect(query["SelectStmt"], inner);
    return {Item{AliasName(*sub), Renamed(std::move(cols), sub->value("alias", json()))}};
  }
  if (auto join = node.find("JoinExpr"); join != node.end()) {
    std::vector<Item> items = FromItems(join->value("larg", json::object()), env, before);
    std::vector<Item> seen = before;
    seen.insert(seen.end(), items.begin(), items.end());
    for (Item& i : FromItems(join->value("rarg", json::object()), env, seen)) {
      items.push_back(std::move(i));
    }
    if (auto quals = join->find("quals"); quals != join->end()) {
      const Level own{items, env.level};
      Env on = env;
      on.level = &own;
      Walk(*quals, on);
    }
    Names using_cols;
    for (const json& u : join->value("usingClause", json::array())) using_cols.push_back(Str(u));
    if (const std::string name = AliasName(*join); !name.empty()) {
      Names cols;
      for (const Item& i : items) cols.insert(cols.end(), i.columns.begin(), i.columns.end());
      return {Item{name, Renamed(std::move(cols), join->value("alias", json()))}};
    }
    const json using_alias = join->value("join_using_alias", json::object());
    if (using_alias.is_object() && using_alias.contains("aliasname")) {
      items.push_back(Item{using_alias.value("aliasname", ""), using_cols});
    }
    return items;
  }
  if (auto fn = node.find("RangeFunction"); fn != node.end()) {
    // A function in FROM sees the items before it; the lists allow only scalar ones, whose one
    // column is named after the alias, else the function.
    const Level lateral{before, env.level};
    Env inner = env;
    inner.level = &lateral;
    const json functions = fn->value("functions", json::array());
    Walk(functions, inner);
    if (functions.size() != 1 || fn->value("ordinality", false) || fn->contains("coldeflist")) {
      Forbidden();
    }
    std::string name = AliasName(*fn);
    if (name.empty()) {
      const json items = functions[0].value("List", json::object()).value("items", json::array());
      if (items.empty()) Forbidden();
      name = FigureName(items[0]);
    }
    return {Item{name, Renamed(Names{name}, fn->value("alias", json()))}};
  }
  Forbidden();  // XMLTABLE, TABLESAMPLE and anything else
}

// One SELECT (or set operation, or VALUES) with what it sees; returns its output columns.
Names WalkSelect(const json& s, Env env) {
  if (auto w = s.find("withClause"); w != s.end()) {
    const json& clause = w->contains("WithClause") ? (*w)["WithClause"] : *w;
    const bool recursive = clause.value("recursive", false);
    for (const json& c : clause.value("ctes", json::array())) {
      const json cte = c.value("CommonTableExpr", json::object());
      const std::string name = cte.value("ctename", "");
      const json query = cte.value("ctequery", json::object());
      if (!query.contains("SelectStmt")) Forbidden();
      const json body = query["SelectStmt"];
      const json alias =
          cte.contains("aliascolnames") ? json{{"colnames", cte["aliascolnames"]}} : json();
      // A query of a WITH sees the names defined before it and, when recursive, its own, whose
      // columns its first branch gives.
      Env inner = env;
      if (recursive) {
        json first = body;
        while (first.value("op", "SETOP_NONE") != "SETOP_NONE") {
          first = first.value("larg", json::object());
        }
        inner.ctes[name] = Renamed(WalkSelect(first, env), alias);
      }
      env.ctes[name] = Renamed(WalkSelect(body, inner), alias);
    }
  }
  // SELECT ... INTO makes a table; FOR UPDATE/SHARE takes locks.
  if (s.contains("intoClause") || s.contains("lockingClause")) Forbidden();
  if (s.value("op", "SETOP_NONE") != "SETOP_NONE") {
    Names cols = WalkSelect(s.value("larg", json::object()), env);
    WalkSelect(s.value("rarg", json::object()), env);
    for (auto it = s.begin(); it != s.end(); ++it) {
      if (it.key() != "withClause" && it.key() != "larg" && it.key() != "rarg") {
        Walk(it.value(), env);
      }
    }
    return cols;
  }
  Level level{{}, env.level};
  for (const json& from : s.value("fromClause", json::array())) {
    for (Item& i : FromItems(from, env, level.items)) level.items.push_back(std::move(i));
  }
  Env inner = env;
  inner.level = &level;
  for (auto it = s.begin(); it != s.end(); ++it) {
    if (it.key() != "withClause" && it.key() != "fromClause") Walk(it.value(), inner);
  }
  if (auto values = s.find("valuesLists"); values != s.end() && !values->empty()) {
    Names cols;
    const json first = (*values)[0].value("List", json::object()).value("items", json::array());
    for (size_t i = 1; i <= first.size(); ++i) cols.push_back("column" + std::to_string(i));
    return cols;
  }
  return OutputNames(s.value("targetList", json::array()), level);
}

void Walk(const json& node, const Env& env) {
  if (node.is_array()) {
    for (const json& n : node) Walk(n, env);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "SelectStmt") {
      WalkSelect(v, env);
    } else if (k == "ColumnRef") {
      CheckColumnRef(v, env);
    } else if (k == "A_Indirection") {
      CheckIndirection(v, env);
    } else if (k == "FuncCall") {
      if (!AllowedFunctions().contains(LastName(v.value("funcname", json::array())))) Forbidden();
      Walk(v, env);
    } else if (k == "TypeCast") {
      const json type = v.value("typeName", json::object());
      if (!AllowedTypes().contains(LastName(type.value("names", json::array())))) Forbidden();
      Walk(v, env);
    } else if (k == "RangeVar" || k == "RangeSubselect" || k == "JoinExpr" ||
               k == "RangeFunction" || k == "IntoClause" || k == "InsertStmt" ||
               k == "UpdateStmt" || k == "DeleteStmt" || k == "MergeStmt" ||
               k == "RangeTableFunc" || k == "RangeTableSample") {
      // Relations come only through a FROM clause (FromItems); statements that write never.
      Forbidden();
    } else {
      Walk(v, env);
    }
  }
}

// Rule 6 on the parser's tree: every relation a view of the catalogue or a name of the query's
// own WITH, every qualified column one of its relation's, every function and cast on the fixed
// lists.
void CheckRelations(const std::string& sql) {
  PgQueryParseResult parsed = pg_query_parse(sql.c_str());
  struct Free {
    PgQueryParseResult& r;
    ~Free() { pg_query_free_parse_result(r); }
  } free_result{parsed};
  if (parsed.error != nullptr) {
    throw SQLRefused(parsed.error->message != nullptr ? parsed.error->message : "syntax error");
  }
  const json tree = json::parse(parsed.parse_tree, nullptr, false);
  const json stmts = tree.is_object() ? tree.value("stmts", json::array()) : json::array();
  if (stmts.size() != 1) throw SQLRefused("multiple statements not allowed");
  const json stmt = stmts[0].value("stmt", json::object());
  if (!stmt.contains("SelectStmt")) throw SQLRefused("only SELECT allowed");
  WalkSelect(stmt["SelectStmt"], Env{});
}

}  // namespace

bool StringsContainsIgnoreCase(std::string_view s, std::string_view part) {
  return text::ToLower(s).find(text::ToLower(part)) != std::string::npos;
}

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
  if (!RE2::PartialMatch(t, ViewName())) throw SQLRefused("query must reference nl_* views");
  const std::string lower = text::ToLower(t);
  for (std::string_view w : {"users", "system_config", "password_hash"}) {
    if (lower.find(w) != std::string::npos) Forbidden();
  }
  CheckRelations(t);
  if (RE2::PartialMatch(t, LimitWord())) return t;
  std::string out = t;
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out + " LIMIT " + std::to_string(max_rows > 0 ? max_rows : 500);
}

std::string PreferSummaryViews(std::string_view sql) {
  std::string out(sql);
  for (const auto& [from, to] :
       {std::pair<std::string_view, std::string_view>{"nl_exam_scores", "nl_class_exam_stats"},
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
  if (use_summary) checked = PreferSummaryViews(checked);
  const auto start = std::chrono::steady_clock::now();
  repository::ModelSQLTable table =
      reader.Execute(checked, {.user_id = user_id, .timeout_ms = timeout_ms, .max_rows = cap});
  Result r;
  std::vector<Row> rows;
  rows.reserve(table.rows.size());
  for (auto& row : table.rows) rows.push_back(std::move(row));
  r.MarshalRows(std::move(table.columns), std::move(rows));
  r.sql = std::move(checked);
  r.truncated = r.row_count >= cap || table.truncated;
  r.execution_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  return r;
}

}  // namespace orvella::nlquery
