/*
 * Picks the question bank a seat answers from and draws the items of a pool-random paper.
 * ResolveSessionQuestionBankID asks a PaperResolver first for exam seats; StorePaperResolver
 * forwards that question to the repository. StorePoolDraw turns the paper's rules into a scope,
 * selects among the candidates with the seed and builds items from the selection. Both classes
 * keep only a reference to the store, which must outlive them.
 */
#include "internal/services/exams/paper/papers.h"

#include <exception>

#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/questionbanks/paper_compose.h"
#include "internal/repository/sessions/session.h"
#include "pkg/papercompose/engine.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::exampaper {

std::optional<int64_t> ResolveSessionQuestionBankID(PaperResolver& papers,
                                                    const repository::Session* s,
                                                    const repository::SessionDevice* row) {
  if (s == nullptr) return std::nullopt;
  if (s->session_type == repository::kSessionExam && row != nullptr) {
    try {
      std::optional<int64_t> bank = papers.ResolveExamQuestionBankForDevice(s->id, *row);
      // An empty result is no error: it falls through to the session's bank, just as a caught
      // exception does.
      if (bank) return bank;
    } catch (const std::exception& e) {
      // The seat's own paper cannot be resolved: it answers the session's paper.
      log::Warn(
          "resolve seat paper failed",
          {{"session_id", s->id}, {"device_id", row->device_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  // Before practice starts a lesson yields none, even if the session already names a bank.
  if (s->session_type == repository::kSessionLesson && !s->classroom_practice_started_at) {
    return std::nullopt;
  }
  return s->question_bank_id;
}

std::optional<int64_t> StorePaperResolver::ResolveExamQuestionBankForDevice(
    int64_t session_id, const repository::SessionDevice& row) {
  return repository::ResolveExamQuestionBankForDevice(store_, session_id, &row);
}

std::vector<repository::QuestionBankItem> StorePoolDraw::Draw(const repository::QuestionBank& paper,
                                                              int64_t seed) {
  const papercompose::ComposeRules rules = repository::ParseBankComposeRules(&paper);
  repository::ComposeScope scope;
  scope.subject = paper.subject;
  scope.grade_level = rules.grade_level;
  scope.grade = rules.grade;
  scope.term_volume = rules.term_volume;
  // The rules may leave the textbook unset; the scope then carries 0.
  scope.textbook_id = rules.textbook_id.value_or(0);
  const papercompose::Result result = papercompose::SelectWithSeed(
      repository::ListQuestionPoolCandidates(store_, scope), seed, rules);
  // With nothing selected, the build step is skipped and the caller receives an empty list.
  if (result.pool_item_ids.empty()) return {};
  return repository::BuildBankItemsFromPoolResult(store_, paper.id, result);
}

}  // namespace orvella::exampaper
