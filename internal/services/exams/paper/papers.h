// The paper a terminal's seat answers in an exam, and the pool draw of a pool-random paper, as
// the terminal endpoints use them; both read the store.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/services/exams/paper/delivery.h"

namespace orvella::repository {
struct Store;
struct Session;
struct SessionDevice;
}  // namespace orvella::repository

namespace orvella::exampaper {

// The exam paper of a seat: the verified candidate's drawn paper, else the paper of the candidate
// seated at the session's seat, else the session's paper. Throws when the session cannot be read.
class PaperResolver {
 public:
  virtual ~PaperResolver() = default;
  virtual std::optional<int64_t> ResolveExamQuestionBankForDevice(
      int64_t session_id, const repository::SessionDevice& row) = 0;
};

class StorePaperResolver : public PaperResolver {
 public:
  explicit StorePaperResolver(repository::Store& store) : store_(store) {}
  std::optional<int64_t> ResolveExamQuestionBankForDevice(
      int64_t session_id, const repository::SessionDevice& row) override;

 private:
  repository::Store& store_;
};

// The seat's own selection of a pool-random paper: the pool candidates of the paper's subject and
// its rules' scope, drawn with the seat's seed and built into bank items.
class StorePoolDraw : public PoolDraw {
 public:
  explicit StorePoolDraw(repository::Store& store) : store_(store) {}
  std::vector<repository::QuestionBankItem> Draw(const repository::QuestionBank& paper,
                                                 int64_t seed) override;

 private:
  repository::Store& store_;
};

// The paper a seat answers in its session: an exam seat's paper (through `papers`; a seat whose
// paper cannot be resolved answers the session's), a lesson's paper once classroom practice
// started, else the session's paper; none without a session.
std::optional<int64_t> ResolveSessionQuestionBankID(PaperResolver& papers,
                                                    const repository::Session* session,
                                                    const repository::SessionDevice* row);

}  // namespace orvella::exampaper
