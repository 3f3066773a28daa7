// The step event endpoints at the terminal, made once by RegisterStepEventsRows (register.cpp);
// each needs the terminal's running session (409 "no active session" without one) and answers the
// recorded item with the submission's new total.
#pragma once

#include "internal/features/lessons/stepevents/stepevents.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::stepevents {

struct Handler : StepEventsDeps {
  // POST /device/step-flow-quizzes {"flow_item_id", "answers"} (step_flow_quiz.cpp)
  void RecordStepFlowQuiz(web::Context& c) const;
  // POST /device/step-hints {"step_order", "event"} (step_hints.cpp)
  void RecordStepHint(web::Context& c) const;
  // POST /device/demo-autoplay {"video_id"} (demo_autoplay.cpp)
  void RecordDemoAutoplay(web::Context& c) const;
};

}  // namespace orvella::features::lessons::stepevents
