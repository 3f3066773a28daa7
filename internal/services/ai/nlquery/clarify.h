// Which exam task or semester a question means, and the clarifications that ask the user to pick
// one (clickable choices; the client asks again with the chosen ID). Only school mode asks.
#pragma once

#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

bool NeedsExamTask(std::string_view intent);
bool QuestionImpliesExam(std::string_view q);
std::string GuessExamIntent(std::string_view q);
std::string RefineExamIntentForQuestion(std::string_view q, std::string_view intent);
bool ShouldClarifyExamTask(std::string_view q, std::string_view intent);
bool QuestionNeedsSemesterChoice(std::string_view q, const IntentParams* p);

// The store reads behind the rules; a failed read never fails a question.
struct ExamAndSemesterResolver {
  repository::Store& store;
  std::string mode;

  void ResolveExamTaskFromQuestion(const QueryInput* in, IntentParams* p) const;
  bool HasResolvedExamInQuestion(const QueryInput* in) const;
  void ResolveCurrentSemester(const QueryInput* in, IntentParams* p) const;
  Result ClarifyExamTask(const QueryInput& in, std::string intent) const;
  Result ClarifySemester(const QueryInput& in, std::string intent) const;
};

}  // namespace orvella::nlquery
