/*
 * Registers the assistant's endpoints, all in the usual terminal group and on one shared const
 * handler. The handler keeps the config and the store by reference, so both must outlive the
 * routes.
 */
#include <memory>

#include "internal/features/terminals/aiassistant/aiassistant.h"
#include "internal/features/terminals/aiassistant/handler.h"

namespace orvella::features::terminals {

void RegisterAIAssistantRows(middleware::RouteGroups& g, AIAssistantDeps deps) {
  using H = aiassistant::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // A reference, so the rows are added to the caller's group. They share one failure text, which
  // therefore does not tell which endpoint failed.
  web::Group& t = g.terminal;
  t.POST("/device/ai-assistant/chat/sse", Bind(h, &H::ChatSSE), "ai assistant failed");
  t.POST("/device/ai-assistant/voice/sse", Bind(h, &H::VoiceSSE), "ai assistant failed");
  t.POST("/device/ai-assistant/vision", Bind(h, &H::Vision), "ai assistant failed");
  t.POST("/device/ai-assistant/report/word", Bind(h, &H::ReportWord), "ai assistant failed");
  t.POST("/device/ai-assistant/lesson-variants", Bind(h, &H::LessonVariants),
         "ai assistant failed");
  t.POST("/device/ai-assistant/interdisciplinary", Bind(h, &H::Interdisciplinary),
         "ai assistant failed");
  t.GET("/device/ai-assistant/health", Bind(h, &H::Health), "ai assistant failed");
}

}  // namespace orvella::features::terminals
