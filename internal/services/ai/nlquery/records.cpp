/*
 * Fills an answer's table and turns answers, choices and hits into JSON. ToJSON(Result) calls the
 * two smaller overloads for its lists. ordered_json keeps insertion order, so the order of the
 * assignments is the order of the keys in the output.
 */
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

using ojson = nlohmann::ordered_json;

void Result::MarshalRows(std::vector<std::string> cols, std::vector<Row> table) {
  // Read the size before the move below: afterwards table is a moved-from vector whose size can't
  // be relied on.
  row_count = static_cast<int>(table.size());
  columns = std::move(cols);
  rows = std::move(table);
}

ojson ToJSON(const ClarificationChoice& c) {
  ojson j;
  j["type"] = c.type;
  j["id"] = c.id;
  j["label"] = c.label;
  if (!c.meta.empty()) j["meta"] = c.meta;
  return j;
}

ojson ToJSON(const KnowledgeHit& h) {
  ojson j;
  j["kind"] = h.kind;
  j["title"] = h.title;
  j["score"] = h.score;
  return j;
}

ojson ToJSON(const Result& r) {
  ojson j;
  j["columns"] = r.columns ? ojson(*r.columns) : ojson(nullptr);
  // A present but empty list also becomes null: after MarshalRows({"a"}, {}) the output has
  // columns ["a"], rows null and row_count 0.
  if (r.rows && !r.rows->empty()) {
    ojson rows = ojson::array();
    for (const Row& row : *r.rows) {
      ojson cells = ojson::array();
      for (const ojson& v : row) cells.push_back(v);
      rows.push_back(std::move(cells));
    }
    j["rows"] = std::move(rows);
  } else {
    j["rows"] = nullptr;
  }
  if (!r.intent.empty()) j["intent"] = r.intent;
  if (!r.sql.empty()) j["sql"] = r.sql;
  j["row_count"] = r.row_count;
  j["truncated"] = r.truncated;
  j["execution_ms"] = r.execution_ms;
  if (!r.error.empty()) j["error"] = r.error;
  // Zero is the field's default and stands for no audit ID.
  if (r.audit_id != 0) j["audit_id"] = r.audit_id;
  if (!r.retrieved_knowledge.empty()) {
    ojson hits = ojson::array();
    for (const KnowledgeHit& h : r.retrieved_knowledge) hits.push_back(ToJSON(h));
    j["retrieved_knowledge"] = std::move(hits);
  }
  if (!r.clarification.empty()) j["clarification"] = r.clarification;
  if (!r.clarification_choices.empty()) {
    ojson choices = ojson::array();
    for (const ClarificationChoice& c : r.clarification_choices) choices.push_back(ToJSON(c));
    j["clarification_choices"] = std::move(choices);
  }
  return j;
}

}  // namespace orvella::nlquery
