// The two small reads behind an exam task's score report: the paper of a group of sheets (its
// name, number, subject, pass score and total score) and when the task's sessions started.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::repository {

// The question bank's id, name, paper_no, subject, pass_score (NULL reads as 60) and
// total_score; every other field keeps its zero value. Throws pg::NoRows for a missing bank
// (not NotFound: callers count any failure as a paper that cannot be read).
QuestionBank GetQuestionBankMeta(Store& store, int64_t question_bank_id);
// The same fields of every listed bank that exists, by ID; one statement (none for an empty list).
std::map<int64_t, QuestionBank> ListQuestionBankMeta(Store& store, const std::vector<int64_t>& ids);

// started_at of each listed session that exists (an absent time for one that has not started;
// no entry for one that is not found). One statement; none for an empty list.
std::map<int64_t, std::optional<std::chrono::system_clock::time_point>> ListSessionStartedAt(
    Store& store, const std::vector<int64_t>& session_ids);

}  // namespace orvella::repository
