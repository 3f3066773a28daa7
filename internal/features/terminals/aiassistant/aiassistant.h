// The terminals' door to the outside AI assistant service: chat and voice relayed as event
// streams, image analysis, the experiment report as a Word document, lesson texts and the
// service's health. The terminal's running session gives its experiment and ID; a session whose
// AI assistant switch is off (an exam's is off until a teacher sets it on) is refused.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::config {
struct AIAssistantConfig;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::features::terminals {

struct AIAssistantDeps {
  const config::AIAssistantConfig& cfg;  // ai_assistant: enabled, base_url, request_timeout_sec
  repository::Store& store;
};

// Terminals (usual refusal form): POST /device/ai-assistant/{chat/sse, voice/sse, vision,
// report/word, lesson-variants, interdisciplinary}, GET /device/ai-assistant/health.
void RegisterAIAssistantRows(middleware::RouteGroups& g, AIAssistantDeps deps);

}  // namespace orvella::features::terminals
