// Picture uploads of a bank's items: a presigned PUT into the bank's folder, then the uploaded
// object as an Asset. Only an editable bank ("draft" or "disabled") takes uploads.
#include "internal/features/questionbanks/banks/handler.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/questionbanks/bankmedia/upload_routes.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::banks {
namespace {

// Steps 1 and 2 of both routes: a media service, and an editable bank.
void AssertMediaBankEditable(web::Context& c, const Handler& h, int64_t bank_id) {
  c.SetFailText("get failed");
  const repository::QuestionBank b = repository::GetQuestionBankHeader(h.store, bank_id);
  if (b.status != repository::kQuestionBankDraft && b.status != repository::kQuestionBankDisabled) {
    throw web::HttpError(409, "question bank is not editable");
  }
}

}  // namespace

void Handler::InitMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  AssertMediaBankEditable(c, *this, id);
  questionbankmedia::ServeUploadInit(c, media, questionbankmedia::UploadOwner::kBank, id);
}

void Handler::CompleteMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  AssertMediaBankEditable(c, *this, id);
  questionbankmedia::ServeUploadComplete(c, media, questionbankmedia::UploadOwner::kBank, id);
}

}  // namespace orvella::features::questionbanks::banks
