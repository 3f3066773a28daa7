// The administrators' rebinding of learning evidence to another curriculum node: one line, or
// the weakly matched lines of a class in one go.
#include <nlohmann/json.hpp>
#include <string>

#include "internal/features/learning/evidence/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/learning/learning_json.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/rebinding.h"
#include "internal/repository/roster/student_learning_json.h"
#include "internal/services/roster/classaccess/class_access.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::learning::evidence {

// Moves one evidence line to the node named in the body. The class id from the path goes to the
// store together with the line's id, so the line is looked up as part of that class.
void Handler::RebindLearningEvidence(web::Context& c) const {
  const int64_t class_id = rosterkit::MyClassID(c);
  // An id of 0, below 0 or not a number is refused here with the given text, before the body is
  // read.
  const int64_t evidence_id =
      web::PathID(c, {.refusal = "invalid evidence id", .name = "evidenceId", .above_zero = true});
  std::string node_type;
  int64_t node_id = 0;
  int64_t textbook_id = 0;
  web::Binder b(c);
  b.Text("node_type", node_type).Required();
  b.Int("node_id", node_id).Required();
  b.Int("textbook_id", textbook_id);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, repository::ToJSON(repository::RebindLearningEvidenceNode(
                    store, evidence_id, class_id, node_type, node_id, textbook_id,
                    middleware::CallerID(c))));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    // A missing row answers 400 with the store's text, the same status as a refusal, so clients
    // cannot tell the two apart by status.
    throw web::HttpError(400, e.what());
  }
}

// Rebinds many lines to one node. The required node_type and node_id name the target; the optional
// filter fields narrow which lines are taken.
void Handler::BatchRebindWeakMatchEvidence(web::Context& c) const {
  const int64_t class_id = rosterkit::MyClassID(c);
  int64_t textbook_id = 0;
  std::string node_type;
  int64_t node_id = 0;
  repository::BatchRebindFilter filter;
  // Starts false, so a body has to ask for the dry run explicitly; the flag goes down to the
  // store, which runs the same call for both cases.
  bool dry_run = false;
  web::Binder b(c);
  b.Int("textbook_id", textbook_id);
  b.Text("node_type", node_type).Required();
  b.Int("node_id", node_id).Required();
  b.Text("experiment_name", filter.experiment_name);
  b.Text("matched_token", filter.matched_token);
  b.Int("org_student_id", filter.org_student_id);
  b.Double("min_match_score", filter.min_match_score);
  b.Bool("dry_run", dry_run);
  // Returning here matters: the binder has collected its errors, and going on would start a batch
  // with a half-read filter.
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, repository::ToJSON(repository::BatchRebindWeakMatchEvidence(
                    store, class_id, textbook_id, node_type, node_id, filter, dry_run,
                    middleware::CallerID(c))));
  } catch (const repository::LearningRefused& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::features::learning::evidence
