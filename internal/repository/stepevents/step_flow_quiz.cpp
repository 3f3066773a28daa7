// Step flow quizzes: the answers of a terminal to one quiz item of the experiment's flow, graded
// and recorded once on its submission.
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/stepevents/internal.h"
#include "internal/repository/stepevents/step_events.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"

namespace orvella::repository {

// The item ID, the session and the quiz are checked before GetOrCreateSubmission, so a refusal
// there leaves no new submission behind. The grading runs inside the UpdateSubmissionUsage
// callback, which gets the stored usage as text and returns the new text, or "" when there is
// nothing to write.
StepFlowQuizResult RecordStepFlowQuiz(Store& store, int64_t session_id, std::string_view device_id,
                                      std::string_view flow_item_id,
                                      const experimentflow::Value& answers) {
  namespace ef = experimentflow;
  const std::string item_id = text::TrimSpace(flow_item_id);
  if (item_id.empty()) throw InvalidStepFlowQuizRequest();
  const int64_t experiment_id = stepevents::RequireLessonExperiment(
      store, session_id, "step flow quiz not available for exam sessions");

  const Experiment exp = GetExperiment(store, experiment_id);
  std::optional<ef::Item> quiz;
  // The first item with the ID wins. It is moved out because the parsed list does not outlive the
  // loop, while the callback below still needs the questions.
  for (ef::Item& it : ef::Parse(exp.flow_json)) {
    if (it.id == item_id) {
      quiz = std::move(it);
      break;
    }
  }
  // An unknown item and an item that cannot be graded get the same refusal.
  if (!quiz || !ef::IsGradableQuiz(*quiz)) throw InvalidStepFlowQuizRequest();

  const Submission sub = GetOrCreateSubmission(store, session_id, device_id);
  StepFlowQuizResult out;
  // Set only on the path that adds a record, so that a repeated call appends no second event.
  bool recorded_now = false;
  UpdateSubmissionUsage(store, sub.id, SubmissionUsage::kStepFlowQuiz,
                        [&](const std::string& raw, double& total) -> std::string {
                          std::vector<ef::StepFlowQuizUsageItem> usage =
                              ef::ParseStepFlowQuizUsage(raw);
                          // A repeat is answered from the stored item: the new answers are not
                          // graded, and the total is summed again from the stored list.
                          for (const auto& u : usage) {
                            if (u.flow_item_id == item_id) {
                              out.item = u;
                              out.total = ef::ScoreTotal(usage);
                              return "";
                            }
                          }
                          ef::StepFlowQuizUsageItem item;
                          item.flow_item_id = item_id;
                          item.step_order = quiz->step_order;
                          item.trigger = quiz->trigger;
                          item.title = quiz->title;
                          double score = 0, max = 0;
                          for (const ef::Question& q : quiz->questions) {
                            const std::string qid = text::TrimSpace(q.id);
                            // A question with a blank ID adds to neither the score nor the
                            // maximum.
                            if (qid.empty()) continue;
                            // The pointer stays null for a question without an answer. Such a
                            // question is still graded and recorded, so its maximum counts: grades
                            // of 2 out of 2 and 0 out of 3 give the item 2 out of 5.
                            const ef::Value* answer = nullptr;
                            if (answers.is_object()) {
                              auto it = answers.find(qid);
                              if (it != answers.end()) answer = &*it;
                            }
                            const ef::Grade g = ef::GradeQuestion(answer, q);
                            ef::StepFlowQuizAnswer a;
                            a.question_id = qid;
                            // A JSON null goes to the grader like any other value, but user_answer
                            // is left at its default.
                            if (answer != nullptr && !answer->is_null()) a.user_answer = *answer;
                            a.score = g.score;
                            a.max_score = g.max_score;
                            a.correct = g.correct;
                            score += g.score;
                            max += g.max_score;
                            item.answers.push_back(std::move(a));
                          }
                          // The sums are rounded once at the end, so rounding errors of single
                          // questions do not add up.
                          item.score_total = ef::Round2(score);
                          item.max_score = ef::Round2(max);
                          // The list takes a copy, which lets the item be moved into the result
                          // below. The total is taken after this line so that it includes the new
                          // item.
                          usage.push_back(item);
                          total = ef::ScoreTotal(usage);
                          out.item = std::move(item);
                          out.total = total;
                          recorded_now = true;
                          return ef::EncodeUsage(usage);
                        });
  if (recorded_now) {
    // The event carries the scores but not the answers, which stay in the usage record.
    stepevents::AppendTerminalEvent(store, session_id, kEventStepFlowQuizSubmitted,
                                    ef::Value{{"device_id", device_id},
                                              {"flow_item_id", out.item.flow_item_id},
                                              {"step_order", out.item.step_order},
                                              {"trigger", out.item.trigger},
                                              {"score_total", out.item.score_total},
                                              {"max_score", out.item.max_score}});
  }
  return out;
}

}  // namespace orvella::repository
