// The intent catalogue of the question service, the two prompts it sends to the local model (an
// intent as JSON, one SELECT statement), the few-shot SQL examples, the keyword fallback that
// chooses an intent when the model gives none, and the confidence adjustment.
#pragma once

#include <string>
#include <string_view>

#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

bool IsKnownIntent(std::string_view intent);
// Known, not empty and not "unknown".
bool IsExecutableIntent(std::string_view intent);
// In upper mode the school names of overview, subject, grade and class become the upper ones.
std::string NormalizeIntentForMode(std::string_view mode, std::string_view intent);

std::string IntentSystemPrompt(std::string_view mode, std::string_view knowledge);
std::string SQLSystemPrompt(std::string_view schema, std::string_view examples,
                            std::string_view knowledge);
std::string SQLExamples(std::string_view mode);

// The intent by keyword rules, when the model gives none. `input` may be null.
IntentParams FallbackIntent(std::string_view question, const QueryInput* input,
                            std::string_view mode);
void ReconcileIntentConfidence(std::string_view mode, std::string_view question, IntentParams* p);

}  // namespace orvella::nlquery
