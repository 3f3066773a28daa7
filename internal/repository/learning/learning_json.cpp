/*
 * Turns class node statistics, the class overview and the weak match rebinding results into reply
 * objects with a fixed key order. The overview and the rebinding result build their lists row by
 * row through the overload of the row type, so a change to a row's keys shows up in every list
 * that holds it.
 */
#include "internal/repository/learning/learning_json.h"

#include "platform/web/reply.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const ClassLearningNodeStat& s) {
  return ojson{{"textbook_id", s.textbook_id},
               {"textbook_name", s.textbook_name},
               {"node_type", s.node_type},
               {"node_id", s.node_id},
               {"node_title", s.node_title},
               {"unit_title", s.unit_title},
               {"seq", s.seq},
               {"unit_seq", s.unit_seq},
               {"student_count", s.student_count},
               {"not_started", s.not_started},
               {"learning", s.learning},
               {"practiced", s.practiced},
               {"mastered", s.mastered},
               {"remedial", s.remedial},
               {"covered_count", s.covered_count},
               {"mastery_rate", s.mastery_rate},
               {"coverage_rate", s.coverage_rate}};
}

ojson ToJSON(const ClassLearningOverview& o) {
  // Starts as an array because a default JSON value is null, and an empty class would then send
  // null in place of [].
  ojson weak = ojson::array();
  for (const ClassLearningNodeStat& s : o.weak_nodes) weak.push_back(ToJSON(s));
  ojson nodes = ojson::array();
  for (const ClassLearningNodeStat& s : o.nodes) nodes.push_back(ToJSON(s));
  // Both lists are moved into the object, so neither local may be used after this statement.
  return ojson{{"textbook_id", o.textbook_id},     {"textbook_name", o.textbook_name},
               {"node_mode", o.node_mode},         {"student_count", o.student_count},
               {"node_count", o.node_count},       {"mastery_rate", o.mastery_rate},
               {"coverage_rate", o.coverage_rate}, {"weak_nodes", std::move(weak)},
               {"nodes", std::move(nodes)}};
}

ojson ToJSON(const BatchRebindPreviewItem& p) {
  // The two IDs are written unconditionally; the rest follow in call order, which places
  // "match_score" between "experiment_name" and "title".
  ojson j{{"evidence_id", p.evidence_id}, {"org_student_id", p.org_student_id}};
  web::PutNonEmpty(j, "student_name", p.student_name);
  web::PutNonEmpty(j, "experiment_name", p.experiment_name);
  if (p.match_score != 0) j["match_score"] = p.match_score;
  web::PutNonEmpty(j, "title", p.title);
  return j;
}

ojson ToJSON(const BatchRebindWeakMatchResult& r) {
  ojson j{{"matched", r.matched}, {"updated", r.updated}, {"evidence_ids", r.evidence_ids}};
  // Leaving the key out lets a client tell a result without preview rows by the missing key alone.
  if (!r.preview.empty()) {
    ojson preview = ojson::array();
    for (const BatchRebindPreviewItem& p : r.preview) preview.push_back(ToJSON(p));
    j["preview"] = std::move(preview);
  }
  return j;
}

}  // namespace orvella::repository
