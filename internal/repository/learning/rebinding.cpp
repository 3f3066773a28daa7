/*
 * Moves learning evidence from one curriculum node to another, either a single line or a batch of
 * weakly matched experiment lines. The batch first collects its candidates, then sends each
 * through RebindLearningEvidenceNode, which rewrites the line and afterwards sets the student's
 * state on the target node. These steps share no transaction: a failed state write leaves the line
 * moved, and a failed line does not stop the batch. The state of the node left behind is not
 * touched.
 */
#include "internal/repository/learning/rebinding.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/learning/learning_states.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

using json = nlohmann::json;

struct WeakMatchCandidate {
  int64_t id = 0;
  int64_t student_id = 0;
  std::optional<int64_t> textbook_id;
  std::string student_name;
  std::string title;
  std::string experiment_name;
  double match_score = 0;
  json payload;
};

// An empty needle is found in every string, so callers test for an empty filter before they ask.
bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// SQL narrows by class, student and the presence of the weak_match key, and takes the newest 500
// lines. The value of that key and the other filters are checked here, on those lines only. An
// empty filter, or a minimum score of 0 or below, lets every line pass.
std::vector<WeakMatchCandidate> CollectWeakMatchCandidates(Store& store, int64_t org_class_id,
                                                           const BatchRebindFilter& f) {
  std::vector<WeakMatchCandidate> out;
  const std::string name_filter = text::ToLower(text::TrimSpace(f.experiment_name));
  const std::string token_filter = text::TrimSpace(f.matched_token);
  for (const pg::Row& r : store.pool.Query(
           "SELECT ev.id, ev.org_student_id, ev.textbook_id, os.name, ev.title, ev.payload::text"
           " FROM learning_evidence_events ev JOIN org_students os ON os.id = ev.org_student_id"
           " WHERE ev.org_class_id = $1 AND ev.evidence_type = 'experiment'"
           "  AND ev.payload ? 'weak_match' AND ($2::bigint <= 0 OR ev.org_student_id = $2)"
           " ORDER BY ev.id DESC LIMIT 500",
           org_class_id, f.org_student_id)) {
    WeakMatchCandidate c;
    c.payload = json::parse(r[5].as<std::string>(), nullptr, false);
    if (!c.payload.is_object()) continue;
    const json& weak = c.payload["weak_match"];
    if (!weak.is_boolean() || !weak.get<bool>()) continue;
    c.id = r[0].as<int64_t>();
    c.student_id = r[1].as<int64_t>();
    c.textbook_id = pg::OptInt(r[2]);
    c.student_name = r[3].as<std::string>();
    c.title = r[4].as<std::string>();
    // Indexing the non-const payload adds a null for a missing key, so an absent name or score
    // fails the type test and leaves the field at its default.
    if (c.payload["experiment_name"].is_string()) {
      c.experiment_name = c.payload["experiment_name"].get<std::string>();
    }
    if (c.payload["match_score"].is_number())
      c.match_score = c.payload["match_score"].get<double>();

    // A line without a numeric match_score counts as 0 and drops out under any minimum above 0.
    if (f.min_match_score > 0 && c.match_score < f.min_match_score) continue;
    if (!name_filter.empty()) {
      const std::string own = text::ToLower(text::TrimSpace(c.experiment_name));
      if (own != name_filter && !Contains(text::ToLower(c.experiment_name), name_filter)) continue;
    }
    if (!token_filter.empty()) {
      // Tokens are compared with case kept, unlike the experiment name above. One token containing
      // the filter text is enough; a missing or non-array list is no hit.
      const json& tokens = c.payload["matched_tokens"];
      bool hit = false;
      if (tokens.is_array()) {
        for (const json& t : tokens) {
          if (t.is_string() && Contains(t.get<std::string>(), token_filter)) hit = true;
        }
      }
      if (!hit) continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Checks come first, then the line's update, then the state, then a fresh read for the reply.
// Unlike the batch, it accepts a line of any evidence type.
LearningEvidence RebindLearningEvidenceNode(Store& store, int64_t evidence_id, int64_t org_class_id,
                                            const std::string& node_type, int64_t node_id,
                                            int64_t textbook_id,
                                            std::optional<int64_t> acting_user) {
  const LearningEvidence line = GetLearningEvidenceByID(store, evidence_id);
  // A line of another class gets the same answer as an unknown ID.
  if (line.org_class_id != org_class_id) throw NotFound();
  const std::string type = NormalizeLearningNodeType(node_type);
  // A textbook of 0 or below means keep the line's own; when the line has none either, the move is
  // refused.
  const int64_t textbook = textbook_id > 0 ? textbook_id : line.textbook_id.value_or(0);
  if (textbook <= 0) throw LearningRefused("textbook_id required");

  // The time of the move in the server's own zone.
  const auto now = std::chrono::system_clock::now();
  const std::time_t now_t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&now_t, &local);
  // A missing or unreadable payload starts again as an empty object, so the record of the move can
  // still be stored.
  json payload = line.payload_json ? json::parse(*line.payload_json, nullptr, false) : json();
  if (!payload.is_object()) payload = json::object();
  // The old node comes from the line as read before the update. The key is overwritten on each
  // move, so it tells of the latest one only; the payload's other keys stay.
  payload["rebinding"] = {
      {"from_node_type", line.node_type ? json(*line.node_type) : json(nullptr)},
      {"from_node_id", line.node_id ? json(*line.node_id) : json(nullptr)},
      {"to_node_type", type},
      {"to_node_id", node_id},
      {"at", text::FormatRFC3339(now, static_cast<int>(local.tm_gmtoff))}};
  std::string detail = line.detail;
  // The marker is added once: a detail that already contains "rebind" is left alone on a second
  // move.
  if (!Contains(detail, "rebind")) detail += ";rebind";
  store.pool.Exec(
      "UPDATE learning_evidence_events SET textbook_id = $2, node_type = $3, node_id = $4,"
      " payload = $5::jsonb, detail = $6 WHERE id = $1",
      evidence_id, textbook, type, node_id, payload.dump(), detail);

  // The state goes to the line's own semester. With write_evidence on, it also appends a
  // "manual_score" line, so one rebind can leave a moved line and a new one.
  try {
    LearningStateUpsert up;
    up.org_class_id = org_class_id;
    up.org_student_id = line.org_student_id;
    up.textbook_id = textbook;
    up.semester_id = line.semester_id;
    up.node_type = type;
    up.node_id = node_id;
    up.status = "practiced";
    up.remark = "evidence_id=" + std::to_string(evidence_id);
    up.source = "manual";
    up.write_evidence = true;
    up.evidence_title = "弱匹配改绑";
    up.created_by = acting_user;
    UpsertStudentLearningState(store, up);
  } catch (const std::exception& e) {
    // the line stays moved; the target's state is left as it was
    SkipStep("upsert rebound state", e, {{"evidence_id", evidence_id}});
  }
  // Read again so that the reply shows the display fields of the new node.
  return GetLearningEvidenceByID(store, evidence_id);
}

BatchRebindWeakMatchResult BatchRebindWeakMatchEvidence(
    Store& store, int64_t org_class_id, int64_t textbook_id, const std::string& node_type,
    int64_t node_id, const BatchRebindFilter& filter, bool dry_run,
    std::optional<int64_t> acting_user) {
  if (org_class_id <= 0 || node_id <= 0) throw LearningRefused("class/node required");
  // Checked before the candidates are read, so a bad node type is refused in a dry run too.
  const std::string type = NormalizeLearningNodeType(node_type);
  BatchRebindWeakMatchResult out;
  const std::vector<WeakMatchCandidate> candidates =
      CollectWeakMatchCandidates(store, org_class_id, filter);
  out.matched = static_cast<int64_t>(candidates.size());
  for (const WeakMatchCandidate& c : candidates) {
    // Added before the dry-run test and before any move, so the preview holds every candidate,
    // including those skipped below.
    out.preview.push_back(BatchRebindPreviewItem{c.id, c.student_id, c.student_name,
                                                 c.experiment_name, c.match_score, c.title});
    if (dry_run) continue;
    const int64_t textbook = textbook_id > 0 ? textbook_id : c.textbook_id.value_or(0);
    // Without a textbook from the request or the line there is nowhere to move it; it counts as
    // matched but not as updated.
    if (textbook <= 0) continue;
    try {
      RebindLearningEvidenceNode(store, c.id, org_class_id, type, node_id, textbook, acting_user);
    } catch (const std::exception& e) {
      SkipStep("rebind weak match", e, {{"evidence_id", c.id}});
      continue;  // skipped; the reply's counts show it
    }
    // Reached only when the move did not throw. With 5 candidates, one without a textbook and one
    // failing, matched is 5, updated is 3 and evidence_ids holds those 3. A state write that
    // failed inside the rebind still counts as updated.
    ++out.updated;
    out.evidence_ids.push_back(c.id);
  }
  return out;
}

}  // namespace orvella::repository
