/*
 * Turns composition requests into calls on the question store and writes the outcomes as ordered
 * JSON. Preview, Validate and Generate read their body through one shared binder, so a bad body is
 * refused alike in all three; Regenerate takes the paper's ID from the path and only two widening
 * options from the body. Refusals are thrown as web::HttpError, which ends the handler before the
 * store is called. The two ToJSON forms nest: a response embeds the result of its composition, and
 * both list shortages through the same helper.
 */
#include "internal/features/questionbanks/compose/handler.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/question_bank_errors.h"
#include "internal/repository/questionbanks/paper_compose.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_bank_json.h"
#include "pkg/papercompose/engine.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::compose {
namespace {

using repository::AutoComposeRequest;
using repository::AutoComposeResponse;

// bindComposeRequest: the body of preview, validate and generate, with the publishing time read
// and the paper's target taken from the rules when not positive. Refusals answer 400.
AutoComposeRequest BindComposeRequest(web::Context& c) {
  AutoComposeRequest r;
  std::optional<std::string> publish_at;
  web::json rules;
  web::Binder b(c);
  b.Text("name", r.name);
  b.Text("paper_no", r.paper_no);
  b.Text("subject", r.subject).Required();
  b.Text("grade_level", r.grade_level);
  b.Text("grade", r.grade);
  b.Text("term_volume", r.term_volume);
  b.Int("textbook_id", r.textbook_id);
  b.Text("summary", r.summary);
  b.Int("pass_score", r.pass_score);
  b.Double("target_difficulty", r.target_difficulty);
  b.Int("exam_duration_minutes", r.exam_duration_minutes);
  b.Int("record_duration_minutes", r.record_duration_minutes);
  b.Text("publish_at", publish_at);
  b.Raw("rules", rules).Required();
  b.Bool("relax_tolerance", r.relax_tolerance);
  b.Double("max_tolerance", r.max_tolerance);
  // One check covers every field bound above, so it has to come before the values are used.
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  try {
    // Bad rules surface as std::invalid_argument; the catch turns them into a 400 carrying the
    // reader's own text.
    r.rules = papercompose::RulesFromJSON(rules);
  } catch (const std::invalid_argument& e) {
    throw web::HttpError(400, e.what());
  }
  // An absent or empty publish_at leaves the request's time at its default; only non-empty text
  // has to be a valid time.
  if (publish_at && !publish_at->empty()) {
    try {
      r.publish_at = text::ParseRFC3339(*publish_at);
    } catch (const std::invalid_argument& e) {
      throw web::HttpError(400, e.what());
    }
  }
  // Needs the rules already read. The negated comparison also catches NaN: a target of 0 with 0.6
  // in the rules becomes 0.6, while 0.4 stays.
  if (!(r.target_difficulty > 0)) r.target_difficulty = r.rules.target_difficulty;
  return r;
}

// Starting from an array makes an empty list come out as [] and not null, which Validate relies on
// because it writes the key every time.
web::ojson Shortages(const std::vector<papercompose::Shortage>& list) {
  web::ojson out = web::ojson::array();
  for (const papercompose::Shortage& s : list) {
    out.push_back(web::ojson{{"kind", s.kind}, {"detail", s.detail}, {"missing", s.missing}});
  }
  return out;
}

}  // namespace

web::ojson ToJSON(const papercompose::Result& r) {
  web::ojson items = web::ojson::array();
  for (const papercompose::SelectedItem& it : r.items) {
    web::ojson j;
    j["pool_item_id"] = it.pool_item_id;
    j["question_type"] = it.question_type;
    j["title"] = it.title;
    j["score"] = it.score;
    j["difficulty"] = it.difficulty;
    web::PutNonEmpty(j, "reason", it.reason);
    items.push_back(std::move(j));
  }
  web::ojson j;
  j["items"] = std::move(items);
  // Left out when empty, so a reader has to take a missing key as "no shortages";
  // applied_tolerance below is likewise dropped at 0.
  if (!r.shortages.empty()) j["shortages"] = Shortages(r.shortages);
  j["total_score"] = r.total_score;
  j["average_difficulty"] = r.average_difficulty;
  j["target_difficulty"] = r.target_difficulty;
  j["difficulty_delta"] = r.difficulty_delta;
  if (r.applied_tolerance != 0) j["applied_tolerance"] = r.applied_tolerance;
  web::ojson ids = web::ojson::array();
  for (int64_t id : r.pool_item_ids) ids.push_back(id);
  j["pool_item_ids"] = std::move(ids);
  return j;
}

// A bank_id of 0 and an unset bank leave their keys out. The shortages here are the response's own
// list, written beside the one nested in preview.
web::ojson ToJSON(const AutoComposeResponse& r) {
  web::ojson j;
  j["preview"] = ToJSON(r.preview);
  if (r.bank_id != 0) j["bank_id"] = r.bank_id;
  if (r.bank) j["bank"] = repository::ToJSON(*r.bank);
  if (!r.shortages.empty()) j["shortages"] = Shortages(r.shortages);
  return j;
}

void Handler::Preview(web::Context& c) const {
  AutoComposeRequest req = BindComposeRequest(c);
  c.JSON(200, ToJSON(repository::AutoComposePreview(store, std::move(req))));
}

// Runs the same composition as Preview and judges the rules by its result.
void Handler::Validate(web::Context& c) const {
  AutoComposeRequest req = BindComposeRequest(c);
  AutoComposeResponse resp = repository::AutoComposePreview(store, std::move(req));
  // Both halves are needed: a composition that selected nothing is not ok even when it reports no
  // shortage.
  const bool ok = resp.preview.shortages.empty() && !resp.preview.items.empty();
  // The 409 carries the same body as the 200, so the caller can show what is missing.
  c.JSON(ok ? 200 : 409, web::ojson{{"ok", ok},
                                    {"shortages", Shortages(resp.preview.shortages)},
                                    {"preview", ToJSON(resp.preview)}});
}

void Handler::Generate(web::Context& c) const {
  AutoComposeRequest req = BindComposeRequest(c);
  // Checked here and not in the shared binder, since Preview and Validate accept a request without
  // a name.
  if (req.name.empty()) throw web::HttpError(400, "name required");
  const int64_t user_id = middleware::Caller(c).user_id;
  c.JSON(201, ToJSON(repository::AutoComposeGenerate(store, user_id, std::move(req))));
}

// Sorts the repository's failures into replies: a paper that is not editable gives 409, one
// without rules 400, and a missing one leaves as a plain runtime_error. Other exceptions pass
// through untouched.
void Handler::Regenerate(web::Context& c) const {
  const int64_t id = web::PathID(c, {.above_zero = true});
  // A body that cannot be read composes without widening.
  bool relax = false;
  // Ok() is not asked here, unlike in BindComposeRequest, so the body can be absent and the
  // defaults false and 0 then go to the repository.
  double max_tolerance = 0;
  web::Binder b(c);
  b.Bool("relax_tolerance", relax);
  b.Double("max_tolerance", max_tolerance);
  try {
    c.JSON(200, ToJSON(repository::AutoComposeRegenerate(store, id, relax, max_tolerance)));
  } catch (const repository::QuestionBankNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::NoComposeRules& e) {
    throw web::HttpError(400, e.what());
  } catch (const repository::NotFound& e) {
    // A paper that does not exist is a failure of the regeneration here, not a 404.
    throw std::runtime_error(e.what());
  }
}

}  // namespace orvella::features::questionbanks::compose
