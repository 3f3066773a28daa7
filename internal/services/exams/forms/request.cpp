/*
 * Turns request values into the forms a task uses; a malformed time is refused, while an unknown
 * identity mode or exam type falls back to a default.
 */
#include "internal/services/exams/forms/request.h"

#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"

namespace orvella::examkit {

std::optional<TimePoint> ParseTimePtr(const std::optional<std::string>& value,
                                      std::string_view key) {
  // Tested before parsing, as empty text would otherwise be refused as invalid.
  if (!value || value->empty()) return std::nullopt;
  std::optional<TimePoint> t = text::TryParseRFC3339(*value);
  if (!t) throw web::HttpError(400, "invalid " + std::string(key));
  return t;
}

bool ResolveRecordingEnabled(const std::optional<bool>& flag, std::string_view runtime_mode) {
  if (flag) return *flag;
  return subjects::NormalizeRuntimeMode(runtime_mode) != "computer";
}

std::string NormalizeIdentityAuthMode(const std::string& v) {
  // Matching is exact, so "Face" becomes "none".
  if (v == "face" || v == "account" || v == "face_assist") return v;
  return "none";
}

std::string NormalizeExamType(const std::string& v) {
  if (v == "mock" || v == "school" || v == "unified" || v == "experimental") return v;
  return "experimental";
}

std::string NormalizeTaskRuntimeMode(const std::string& v) {
  // Empty text is settled here and never reaches NormalizeRuntimeMode.
  if (v.empty()) return "computer";
  return subjects::NormalizeRuntimeMode(v);
}

}  // namespace orvella::examkit
