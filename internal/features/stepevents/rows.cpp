/*
 * Binds the three terminal POST paths that record step quizzes, step hints and demo autoplay to
 * one shared handler.
 */
#include <memory>

#include "internal/features/stepevents/handler.h"
#include "internal/features/stepevents/stepevents.h"

namespace orvella::features {

void RegisterStepEventRows(middleware::RouteGroups& g, StepEventDeps deps) {
  using H = stepevents::Handler;
  using middleware::Bind;
  // The handler is held as const, so a method bound here has to be const as well.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.terminal;
  t.POST("/device/step-flow-quizzes", Bind(h, &H::RecordStepFlowQuiz), "record failed");
  t.POST("/device/step-hints", Bind(h, &H::RecordStepHint), "record failed");
  t.POST("/device/demo-autoplay", Bind(h, &H::RecordDemoAutoplay), "record failed");
}

}  // namespace orvella::features
