// The step events of a lesson that a terminal records on its submission: step flow quiz results
// (step_flow_quiz_usage, step_flow_quiz_score_total), step hints (step_hint_usage,
// step_hint_deduct_total) and demonstration autoplay (demo_autoplay_usage,
// demo_autoplay_deduct_total). These columns are written only here. Each call reads its usage
// column and writes it back in one transaction holding the submission row's lock, so calls of one
// terminal never lose each other's records and each quiz item, hint kind of a step and video is
// charged once. Refused calls create no submission and change nothing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "pkg/experimentflow/experimentflow.h"

namespace orvella::repository {

// The invalid-request errors, one type each, recognised by type.
class InvalidStepFlowQuizRequest : public Refusal {
 public:
  InvalidStepFlowQuizRequest() : Refusal(kInvalid, "invalid step flow quiz request") {}
};
class InvalidStepHintRequest : public Refusal {
 public:
  InvalidStepHintRequest() : Refusal(kInvalid, "invalid step hint request") {}
};
class InvalidDemoAutoplayRequest : public Refusal {
 public:
  InvalidDemoAutoplayRequest() : Refusal(kInvalid, "invalid demo autoplay request") {}
};
// An exam session: "step flow quiz not available for exam sessions", "step hints not available
// for exam sessions", "demo autoplay not available for exam sessions".
class StepEventNotForExams : public Refusal {
 public:
  explicit StepEventNotForExams(const std::string& text) : Refusal(kConflict, text) {}
};
// "session is not running" and "session has no experiment" are plain std::runtime_error.

// The session event types written.
inline constexpr char kEventStepFlowQuizSubmitted[] = "step_flow_quiz_submitted";
inline constexpr char kEventStepFlashHintShown[] = "step_flash_hint_shown";
inline constexpr char kEventStepOperationHintViewed[] = "step_operation_hint_viewed";
inline constexpr char kEventDemoAutoplayStarted[] = "demo_autoplay_started";

struct StepFlowQuizResult {
  experimentflow::StepFlowQuizUsageItem item;
  double total = 0;  // step_flow_quiz_score_total
};
// Grades the answers (question ID to any value; a non-object counts as {}) to the quiz item
// `flow_item_id` (trimmed) of the session's experiment flow and records them once: a repeated
// item returns its first record and the unchanged total, writing and logging nothing.
StepFlowQuizResult RecordStepFlowQuiz(Store& store, int64_t session_id, std::string_view device_id,
                                      std::string_view flow_item_id,
                                      const experimentflow::Value& answers);

struct StepHintResult {
  experimentflow::StepHintUsageItem item;
  double total = 0;  // step_hint_deduct_total
};
// `kind` is kEventStepFlashHintShown or kEventStepOperationHintViewed; `step_order` the step's
// number (its order when above 0, else its place counting from 1).
StepHintResult RecordStepHintEvent(Store& store, int64_t session_id, std::string_view device_id,
                                   std::string_view kind, int64_t step_order);

struct DemoAutoplayResult {
  experimentflow::DemoAutoplayUsageItem item;
  double total = 0;  // demo_autoplay_deduct_total; 0 for a free video
};
DemoAutoplayResult RecordDemoAutoplayEvent(Store& store, int64_t session_id,
                                           std::string_view device_id, std::string_view video_id);

}  // namespace orvella::repository
