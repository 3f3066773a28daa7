// Picture uploads of a bank's items: a presigned PUT into the bank's folder, then the uploaded
// object as an Asset. Only an editable bank ("draft" or "disabled") takes uploads.
#include "internal/questionbankhandler/handler.h"
#include "internal/questionbankmedia/service.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::questionbankhandler {
namespace {

// Steps 1 and 2 of both routes: a media service, and an editable bank.
void AssertMediaBankEditable(web::Context& c, const Handler& h, int64_t bank_id) {
  if (h.media == nullptr) throw web::HttpError(503, "storage unavailable");
  c.SetFailText("get failed");
  const repository::QuestionBank b = repository::GetQuestionBankHeader(*h.store, bank_id);
  if (b.status != repository::kQuestionBankDraft && b.status != repository::kQuestionBankDisabled) {
    throw web::HttpError(409, "question bank is not editable");
  }
}

}  // namespace

void Handler::InitMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  AssertMediaBankEditable(c, *this, id);
  std::string content_type, file_name;
  web::Binder b(c);
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, questionbankmedia::ToJSON(media->InitUpload(id, content_type, file_name)));
  } catch (const questionbankmedia::UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

void Handler::CompleteMediaUpload(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  AssertMediaBankEditable(c, *this, id);
  std::string object_key, content_type, file_name;
  int64_t size_bytes = 0;
  web::Binder b(c);
  b.Text("object_key", object_key).Required();
  b.Text("content_type", content_type);
  b.Text("file_name", file_name);
  b.Int("size_bytes", size_bytes);
  if (!b.Ok()) return b.Fail();
  try {
    c.JSON(200, questionbankmedia::ToJSON(
                    media->CompleteUpload(id, object_key, content_type, file_name, size_bytes)));
  } catch (const questionbankmedia::UploadError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::questionbankhandler
