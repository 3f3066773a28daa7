// Keyword rules of the question service: chit-chat, lists and trends, when an intent answer must
// be completed by model SQL, corrections of the chosen intent, and the clarifications an intent
// cannot cover. Pure functions of the question and the server mode ("school" or "upper"); every
// word test is a substring test on the question trimmed and lower-cased.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

std::string NormalizeQuestion(std::string_view q);
// Substring tests on a question already normalised.
bool HasWord(std::string_view n, std::string_view w);
bool HasAnyWord(std::string_view n, std::initializer_list<std::string_view> words);

bool IsChitchat(std::string_view q);
bool HasStatsKeyword(std::string_view q);
bool QuestionIsEntityList(std::string_view q);
bool QuestionPrefersText2SQL(std::string_view mode, std::string_view q);
bool MentionsTeacher(std::string_view q);
bool MentionsSchool(std::string_view q);
bool MentionsClass(std::string_view q);
bool MentionsStudent(std::string_view q);
bool MentionsGradeKeyword(std::string_view q);
bool MentionsOrgScale(std::string_view q);
bool QuestionIsOrgCount(std::string_view q);
bool ShouldUseSchoolOrgScale(std::string_view mode, std::string_view q);
bool ShouldUseUpperOrgScale(std::string_view mode, std::string_view q);
bool ShouldUseSchoolOrgSummary(std::string_view mode, std::string_view q);
bool IntentNeedsSQLFallback(std::string_view mode, std::string_view q, std::string_view intent);
// The answer has a row list that is present but empty and the question counts or lists.
bool IntentResultNeedsSQLFallback(const Result* answer, std::string_view q);

// A Result with only its intent and its clarification set.
Result ClarificationResult(std::string intent, std::string clarification);

// "我是智能问数助手，请用数据相关问题提问。例如：" and the mode's sample questions joined by "；".
std::string ChitchatClarification(std::string_view mode);
std::string VagueClarification(std::string_view mode);

// Nothing (go on), or the chit-chat clarification (intent "unknown").
std::optional<Result> PrecheckQuestion(std::string_view mode, std::string_view q);
std::optional<Result> CheckIntentCoverage(std::string_view mode, std::string_view q,
                                          std::string_view intent);
// Corrects the intent from the question's words; nothing else of `p` changes.
void RemapIntentFromQuestion(std::string_view mode, IntentParams* p, std::string_view q);

}  // namespace orvella::nlquery
