#include <memory>

#include "internal/features/lessons/stepevents/handler.h"
#include "internal/features/lessons/stepevents/stepevents.h"

namespace orvella::features::lessons {

void RegisterStepEventsRows(middleware::RouteGroups& g, StepEventsDeps deps) {
  using H = stepevents::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.terminal;
  t.POST("/device/step-flow-quizzes", Bind(h, &H::RecordStepFlowQuiz), "record failed");
  t.POST("/device/step-hints", Bind(h, &H::RecordStepHint), "record failed");
  t.POST("/device/demo-autoplay", Bind(h, &H::RecordDemoAutoplay), "record failed");
}

}  // namespace orvella::features::lessons
