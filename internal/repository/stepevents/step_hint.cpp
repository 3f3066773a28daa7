// Step hints: a flash hint shown or an operation hint viewed at a step, charged once per step and
// kind of hint.
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/stepevents/internal.h"
#include "internal/repository/stepevents/step_events.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/experimentmedia/media.h"
#include "pkg/text/text.h"

namespace orvella::repository {

// Finds the step in the experiment, then charges its hint inside the UpdateSubmissionUsage
// callback. A step has one usage item with separate used flags and deductions for the two kinds,
// so seeing both hints of a step can charge twice, once for each kind.
StepHintResult RecordStepHintEvent(Store& store, int64_t session_id, std::string_view device_id,
                                   std::string_view kind, int64_t step_order) {
  namespace ef = experimentflow;
  if (step_order < 1) throw InvalidStepHintRequest();
  const int64_t experiment_id = stepevents::RequireLessonExperiment(
      store, session_id, "step hints not available for exam sessions");

  const Experiment exp = GetExperiment(store, experiment_id);
  const std::vector<experimentmedia::Step> steps = experimentmedia::ParseSteps(exp.steps_json);
  // Points into `steps`, which must stay alive and unchanged until the callback has run.
  const experimentmedia::Step* step = nullptr;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Steps with orders 0, 5 and 0 get the numbers 1, 5 and 3. When two steps get the same number,
    // the earlier one is taken.
    const int64_t number = steps[i].order > 0 ? steps[i].order : static_cast<int64_t>(i) + 1;
    if (number == step_order) {
      step = &steps[i];
      break;
    }
  }
  if (step == nullptr) throw InvalidStepHintRequest();

  const Submission sub = GetOrCreateSubmission(store, session_id, device_id);
  StepHintResult out;
  // Stays 0 unless this call charges, and so also tells whether an event is due.
  double charged = 0;
  UpdateSubmissionUsage(store, sub.id, SubmissionUsage::kStepHint,
                        [&](const std::string& raw, double& total) -> std::string {
                          std::vector<ef::StepHintUsageItem> usage = ef::ParseStepHintUsage(raw);
                          // Set up front so that a call that charges nothing still returns the
                          // stored total.
                          out.total = ef::DeductTotal(usage);
                          // The list's size stands for "no item for this step yet".
                          size_t at = usage.size();
                          for (size_t i = 0; i < usage.size(); ++i) {
                            if (usage[i].step_order == step_order) {
                              at = i;
                              break;
                            }
                          }
                          if (at == usage.size())
                            usage.push_back(ef::StepHintUsageItem{.step_order = step_order});
                          // The reference is taken after push_back, which may move the items in
                          // memory.
                          ef::StepHintUsageItem& item = usage[at];
                          // This copy is what an uncharged call returns: the stored item, or a
                          // fresh one holding little more than the step number.
                          out.item = item;
                          bool* used = nullptr;
                          double* deduct = nullptr;
                          double amount = 0;
                          std::string hint;
                          if (kind == kEventStepFlashHintShown) {
                            used = &item.flash_used;
                            deduct = &item.flash_deduct;
                            amount = step->flash_deduct_score;
                            hint = step->flash_hint_text;
                          } else if (kind == kEventStepOperationHintViewed) {
                            used = &item.view_hint_used;
                            deduct = &item.view_deduct;
                            amount = step->view_hint_deduct_score;
                            hint = step->operation_hint_text;
                          } else {
                            throw InvalidStepHintRequest();
                          }
                          // A blank hint text, a deduction of 0 or less, or a kind already used
                          // costs nothing. Returning "" then also drops an item that was added
                          // above only in memory.
                          if (text::TrimSpace(hint).empty() || amount <= 0 || *used) return "";
                          *used = true;
                          *deduct = amount;
                          charged = amount;
                          // Summed after the item has changed, so the new deduction is included.
                          total = ef::DeductTotal(usage);
                          out.item = item;
                          out.total = total;
                          return ef::EncodeUsage(usage);
                        });
  // Only amounts above 0 get past the check in the callback, so this holds exactly when a charge
  // was made.
  if (charged > 0) {
    stepevents::AppendTerminalEvent(
        store, session_id, kind,
        ef::Value{{"device_id", device_id}, {"step_order", step_order}, {"deduct", charged}});
  }
  return out;
}

}  // namespace orvella::repository
