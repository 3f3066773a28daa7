// The terminal handler's views of the question papers: item bodies with fresh media URLs, and
// the paper of an exam seat as exam planning assigns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/devicehandler/services.h"
#include "internal/questionbankmedia/service.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::server {

class DeviceQuestionMedia : public devicehandler::QuestionBankMedia {
 public:
  explicit DeviceQuestionMedia(const questionbankmedia::Service& media) : media_(media) {}
  web::ojson EnrichBody(std::string_view body_json) override;

 private:
  const questionbankmedia::Service& media_;
};

// The verified candidate's drawn paper, else the paper of the candidate at the seat's number,
// else the session's paper.
class DeviceExamPapers : public devicehandler::ExamPaperResolver {
 public:
  explicit DeviceExamPapers(repository::Store& store) : store_(store) {}
  std::optional<int64_t> ResolveExamQuestionBankForDevice(
      int64_t session_id, const repository::SessionDevice& row) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::server
