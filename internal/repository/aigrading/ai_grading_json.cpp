/*
 * Builds the reply object in insertion order, passing the three stored JSON texts through one
 * helper that embeds them as parsed values.
 */
#include "internal/repository/aigrading/ai_grading_json.h"

#include "internal/repository/aigrading/ai_grading.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

using ojson = nlohmann::ordered_json;

// A stored JSON document under `key` when there is one; text that is not JSON stays text.
void PutDocument(ojson& j, const char* key, const std::string& stored) {
  if (stored.empty()) return;
  // With exceptions turned off a parse failure gives a discarded value instead of a throw, so one
  // malformed column cannot fail the whole reply.
  ojson doc = ojson::parse(stored, nullptr, false);
  j[key] = doc.is_discarded() ? ojson(stored) : std::move(doc);
}

}  // namespace

ojson ToJSON(const AIGradingResult& v) {
  ojson j = ojson::object();
  j["submission_id"] = v.submission_id;
  // Tests presence, not value: a score of 0 is still written.
  if (v.total_score) j["total_score"] = *v.total_score;
  PutDocument(j, "rubric_scores", v.rubric_scores);
  PutDocument(j, "step_scores", v.step_scores);
  if (!v.markdown_report.empty()) j["markdown_report"] = v.markdown_report;
  PutDocument(j, "raw_result", v.raw_result);
  if (v.elapsed_sec) j["elapsed_sec"] = *v.elapsed_sec;
  if (!v.model_version.empty()) j["model_version"] = v.model_version;
  // Written even when unset, then with the default TimePoint.
  j["scored_at"] = text::FormatRFC3339Nano(v.scored_at.value_or(AIGradingResult::TimePoint{}));
  return j;
}

}  // namespace orvella::repository
