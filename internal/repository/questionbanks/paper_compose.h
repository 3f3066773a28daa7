// Automatic composition of papers from the question pool: the pool candidates of a scope, the
// preview of a composition, the generation of a new draft paper and the regeneration of an
// editable paper's items from its stored rules, and the per-seat items of a pool-random paper.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/papercompose/engine.h"
#include "pkg/papercompose/rules.h"

namespace orvella::repository {

// A paper without composition rules cannot be composed again: "no compose rules on bank".
class NoComposeRules : public Refusal {
 public:
  NoComposeRules() : Refusal(kInvalid, "no compose rules on bank") {}
};

// What a composition is asked for: the paper's header fields, the pool scope and the rules.
struct AutoComposeRequest {
  using TimePoint = std::chrono::system_clock::time_point;
  std::string name;
  std::string paper_no;
  std::string subject;  // any form NormalizeCode reads
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  std::optional<int64_t> textbook_id;
  std::string summary;
  int pass_score = 0;
  double target_difficulty = 0;  // not positive: the rules' target
  int exam_duration_minutes = 0;
  int record_duration_minutes = 0;
  std::optional<TimePoint> publish_at;
  papercompose::ComposeRules rules;
  bool relax_tolerance = false;  // compose with the widening tolerance
  double max_tolerance = 0;      // its ceiling; 0.5 when not positive
};

struct AutoComposeResponse {
  papercompose::Result preview;
  int64_t bank_id = 0;                            // 0 when no paper was created or changed
  std::optional<QuestionBank> bank;               // the paper as read after the change
  std::vector<papercompose::Shortage> shortages;  // the preview's shortages again
};

// The pool scope of a composition: subject, school stage, grade, term volume, textbook (0: any).
struct ComposeScope {
  std::string subject;
  std::string grade_level;
  std::string grade;
  std::string term_volume;
  int64_t textbook_id = 0;
};

// The request's scope: its grade level, grade and term volume trimmed, else the rules' (trimmed);
// its textbook when present, else the rules', else 0.
ComposeScope ComposeScopeFromRequest(const AutoComposeRequest& req);
// Writes the scope back into the request and its rules (done first by preview and generate).
void SyncComposeScopeIntoRules(AutoComposeRequest& req);

// The "enabled" and "draft" pool items of the (normalised) subject and the non-empty scope values,
// by ascending ID, with their tag links followed by the tags of their card questions and their
// effective difficulty. Two statements; a failure of the tag-link read leaves the items untagged.
std::vector<papercompose::Candidate> ListQuestionPoolCandidates(Store& store,
                                                                const ComposeScope& scope);

// Composes from the request's scope (plainly, or widening with relax_tolerance); no paper.
AutoComposeResponse AutoComposePreview(Store& store, AutoComposeRequest req);

// Creates a draft paper with the request's rules when the rules are pool-random (no items) or the
// preview chose at least one item (the items are stored, scored, in the preview's order); else
// answers the preview alone. The bank row is inserted before the item transaction: a failed item
// write leaves the new paper without items and throws.
AutoComposeResponse AutoComposeGenerate(Store& store, int64_t user_id, AutoComposeRequest req);

// Composes again from the paper's stored rules and, when something was chosen, replaces its items
// in one transaction under the bank row lock. Throws QuestionBankNotFound, QuestionBankNotEditable
// (the paper is not "draft" or "disabled"), std::runtime_error "no compose rules on bank", or the
// rules' parse error.
AutoComposeResponse AutoComposeRegenerate(Store& store, int64_t bank_id, bool relax_tolerance,
                                          double max_tolerance);

// The bank items of a composition result, not stored: one per chosen pool item in result order,
// with the negated pool item ID as its ID, the converted body with the item's score, and sort
// orders 1, 2, ... One statement; disabled pool items are skipped, a missing one throws.
std::vector<QuestionBankItem> BuildBankItemsFromPoolResult(Store& store, int64_t bank_id,
                                                           const papercompose::Result& result);

// The bank's rules, normalised; for no bank, no rules ("", "{}", "null") or unreadable rules, the
// empty rules with target 0.5 and tolerance 0.1 (not pool-random).
papercompose::ComposeRules ParseBankComposeRules(const QuestionBank* bank);

// Puts an item's score into a bank item: a practical item's first scoring point gets it as
// "max_score" (or the item gets the one point "p1" when it has none); any other item's card
// questions share it evenly as "score_weight". A score that is not positive changes nothing.
void ApplyScoreToBankItem(std::string& body_json, std::string& scoring_points,
                          const std::string& question_type, double score);

}  // namespace orvella::repository
