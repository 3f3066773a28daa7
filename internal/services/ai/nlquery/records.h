// The records the question service shares between its pipeline, rules, executors, retrieval and
// API: the question as the API passes it, the answer every route produces, a clarification
// choice and a retrieval hit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::nlquery {

// The question as the API passes it.
struct QueryInput {
  std::string question;  // as typed, not trimmed
  std::int64_t semester_id = 0;
  std::int64_t exam_task_id = 0;
  int days = 0;
  int limit = 0;
  std::string context_id;    // carried, not read
  std::int64_t user_id = 0;  // the caller: the audit's owner and the grade summary's scope
  std::string role;          // the caller's role: "admin" lifts the grade summary's scope
  std::string mode;          // a copy of the server mode, not read
};

// One clickable choice of a clarification: sent back as "exam_task_id" or "semester_id".
struct ClarificationChoice {
  std::string type;  // "exam_task" or "semester"
  std::int64_t id = 0;
  std::string label;
  std::string meta;  // left out when empty
};

// One retrieved knowledge row as an answer reports it.
struct KnowledgeHit {
  std::string kind;
  std::string title;
  double score = 0;  // rounded to four decimals
};

using Row = std::vector<nlohmann::ordered_json>;

// The answer: a table, a clarification or an error.
struct Result {
  std::optional<std::vector<std::string>> columns;  // null without a table
  std::optional<std::vector<Row>> rows;             // null without a table
  std::string intent;
  std::string sql;
  int row_count = 0;
  bool truncated = false;
  std::int64_t execution_ms = 0;
  std::string error;
  std::int64_t audit_id = 0;
  std::vector<KnowledgeHit> retrieved_knowledge;
  std::string clarification;
  std::vector<ClarificationChoice> clarification_choices;

  // Sets the table and row_count from it.
  void MarshalRows(std::vector<std::string> cols, std::vector<Row> table);
};

nlohmann::ordered_json ToJSON(const ClarificationChoice& c);
nlohmann::ordered_json ToJSON(const KnowledgeHit& h);
// Keys in this order: columns, rows, intent, sql, row_count, truncated, execution_ms, error,
// audit_id, retrieved_knowledge, clarification, clarification_choices; "columns" and "rows" are
// null without a table (and "rows" also for an empty one), the texts, the audit ID and the lists
// are left out when empty.
nlohmann::ordered_json ToJSON(const Result& r);

}  // namespace orvella::nlquery
