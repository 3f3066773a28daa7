// The AI assistant relay's endpoints (relay.cpp).
#pragma once

#include <string>

#include "internal/features/terminals/aiassistant/aiassistant.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::aiassistant {

struct Handler : AIAssistantDeps {
  // POST /api/v1/device/ai-assistant/chat/sse {"message" (1..8000), "mode", "experiment_name",
  // "subject", "enable_tts", "image_base64"}: the service's event stream.
  void ChatSSE(web::Context& c) const;
  // POST /api/v1/device/ai-assistant/voice/sse, a form: "audio", "experiment_name", "subject",
  // "mode", "enable_tts".
  void VoiceSSE(web::Context& c) const;
  // POST /api/v1/device/ai-assistant/vision {"image_base64" (10+), "mode", ...}
  void Vision(web::Context& c) const;
  // POST /api/v1/device/ai-assistant/report/word {"experiment_name" (1..256), "subject",
  // "extra_notes"}: the document.
  void ReportWord(web::Context& c) const;
  // POST /api/v1/device/ai-assistant/{lesson-variants,interdisciplinary}
  void LessonVariants(web::Context& c) const;
  void Interdisciplinary(web::Context& c) const;
  // GET /api/v1/device/ai-assistant/health
  void Health(web::Context& c) const;

 private:
  void TextGen(web::Context& c, bool variants) const;
};

// The report's file name as it may stand in Content-Disposition: quotes, path separators,
// semicolons and control characters dropped; "report.docx" when nothing is left.
std::string SafeReportName(const std::string& name);

}  // namespace orvella::features::terminals::aiassistant
