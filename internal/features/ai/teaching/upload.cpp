/*
 * Takes an uploaded document from the request to stored slices. UploadDocument checks the caller
 * and the library, picks the file from the form, extracts its text, inserts the document's row,
 * stores a copy of the file, slices the text and saves the slices. The row comes before the copy
 * because its ID is part of the object key. If the copy or the slices can't be stored, the row is
 * removed again. The model client built here also serves the quiz handlers.
 */
#include <chrono>

#include "internal/features/ai/teaching/handler.h"
#include "internal/repository/ai/teach_buddy.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/teachbuddy/extract.h"
#include "internal/services/ai/teachbuddy/structure.h"
#include "pkg/objectkey/objectkey.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/errors.h"
#include "platform/web/multipart.h"
#include "platform/web/request.h"

namespace orvella::features::ai::teaching {
namespace {

using web::ojson;

// Put and removal each start their own 60 seconds.
constexpr auto kPutDeadline = std::chrono::seconds(60);

// "teach-buddy/<id>/<the name's last element>", or ".../document.<format>" when that key is not
// a safe one.
std::string ObjectKey(int64_t document_id, const std::string& file_name,
                      const std::string& format) {
  const size_t cut = file_name.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? file_name : file_name.substr(cut + 1);
  const std::string prefix = "teach-buddy/" + std::to_string(document_id) + "/";
  std::string key = prefix + last;
  if (!objectkey::Safe(key)) key = prefix + "document." + format;
  return key;
}

}  // namespace

// Makes a new client from the configuration on each call; a configured time-out of 0 becomes 90
// seconds, while 5 stays 5.
orvella::nlquery::OllamaClient Handler::ModelClient() const {
  const config::TeachBuddyConfig& tb = cfg.teach_buddy;
  return {.base_url = tb.ollama_base_url,
          .model = tb.model,
          .timeout = std::chrono::seconds(tb.timeout_sec >= 1 ? tb.timeout_sec : 90)};
}

void Handler::UploadDocument(web::Context& c) const {
  const int64_t me = Gate(c, true);
  const int64_t library = web::PathInt(c);
  try {
    repository::TeachLibraryVisible(store, library, me);
  } catch (const std::exception& e) {
    RecordNotThere(e, "知识库不存在", "library", library);
  }
  const std::string content_type = c.req().Header("Content-Type");
  std::optional<web::FormPart> file;
  // A body that is not a multipart form leaves file unset and gets the same 400 as a form without
  // a file.
  if (web::IsMultipartForm(content_type)) {
    try {
      for (web::FormPart& p : web::MultipartFormParts(content_type, c.req().body)) {
        // The part must have a file name, so a plain text field called "file" is passed over. The
        // first match wins.
        if (p.name && *p.name == "file" && p.filename) {
          file = std::move(p);
          break;
        }
      }
    } catch (const web::MultipartError&) {
      throw web::HttpError(400, "读取文件失败");
    }
  }
  if (!file) throw web::HttpError(400, "请选择文件");
  // Exactly 20 MiB (20,971,520 bytes) is still accepted; the limit is checked before the costly
  // extraction.
  if (static_cast<int64_t>(file->content.size()) > kMaxUploadBytes) {
    throw web::HttpError(400, "文件不能超过 20MB");
  }
  const std::string& file_name = *file->filename;
  orvella::teachbuddy::Extracted doc;
  try {
    // A PDF may take long to read: off the request's thread.
    doc = fiber::Offload([&] { return orvella::teachbuddy::ParseFile(file_name, file->content); });
  } catch (const orvella::teachbuddy::ExtractError& e) {
    // The extractor's own message goes to the caller.
    throw web::HttpError(400, e.what());
  }

  c.SetFailText("保存文档失败");
  const int64_t id = repository::InsertTeachDocument(store, library, file_name, "", doc.format);
  const std::string key = ObjectKey(id, file_name, doc.format);
  // A document whose copy or slices could not be stored goes again, with its copy.
  auto discard = [&](bool copy_stored) {
    try {
      // The copy goes first: if its removal fails, the row's deletion is skipped and the document
      // stays on record. Errors end here, so the caller's own 500 still goes out.
      if (copy_stored) minio.RemoveObject(kUploadsBucket, key, s3::After(kPutDeadline));
      repository::DeleteTeachDocument(store, id);
    } catch (const std::exception& e) {
      log::Error("teach buddy upload cleanup failed",
                 {{"document_id", id}, {"error", pg::ErrorMessage(e)}});
    }
  };
  try {
    minio.PutObject(kUploadsBucket, key, file->content, {}, s3::After(kPutDeadline));
  } catch (const std::exception& e) {
    log::Error("teach buddy copy failed", {{"document_id", id}, {"error", e.what()}});
    // The put failed, so only the row is removed.
    discard(false);
    throw web::HttpError(500, "保存原文件失败");
  }
  try {
    repository::SetTeachDocumentObjectKey(store, id, key);
  } catch (const std::exception& e) {
    // Only logged: the upload goes on without the recorded key, and a later discard uses the local
    // one.
    log::Warn("teach buddy object key not stored",
              {{"document_id", id}, {"error", pg::ErrorMessage(e)}});
  }

  const config::TeachBuddyConfig& tb = cfg.teach_buddy;
  const orvella::nlquery::OllamaClient model = ModelClient();
  const auto cancelled = c.ClientGoneCheck();
  orvella::teachbuddy::TextGenerator generate;
  // Without the model, generate stays unset and Structure slices by rules. The lambda refers to
  // locals, so it must not be kept beyond this call.
  if (tb.enabled) {
    generate = [&](const std::string& prompt) { return model.Generate(prompt, true, cancelled); };
  }
  const orvella::teachbuddy::Structured sliced =
      orvella::teachbuddy::Structure(id, doc.text, generate);
  if (sliced.slices.empty()) throw web::HttpError(400, "未能从文档生成结构化知识切片");

  std::vector<repository::NewTeachSlice> rows;
  rows.reserve(sliced.slices.size());
  for (const auto& s : sliced.slices) {
    repository::NewTeachSlice row{.code = s.code, .content = s.content, .location = s.location};
    if (tb.enabled) {
      try {
        // Runs once for each slice, one after another. A model error costs only that slice's
        // vector; any other exception ends the upload.
        row.embedding = model.Embed(tb.embedding_model, s.content, cancelled);
      } catch (const orvella::nlquery::ModelError& e) {
        // The slice is stored without its vector.
        log::Info("teach buddy embedding skipped", {{"code", s.code}, {"error", e.what()}});
      }
    }
    rows.push_back(std::move(row));
  }
  try {
    repository::InsertTeachSlices(store, id, rows);
  } catch (const std::exception& e) {
    log::Error("teach buddy slices failed", {{"document_id", id}, {"error", pg::ErrorMessage(e)}});
    // The copy exists by now, so it is removed along with the row.
    discard(true);
    throw web::HttpError(500, "保存切片失败");
  }
  // process_mode tells the caller how the slices were made.
  c.JSON(200, ojson{{"document_id", id},
                    {"file_name", file_name},
                    {"format", doc.format},
                    {"slice_count", rows.size()},
                    {"process_mode", sliced.mode}});
}

}  // namespace orvella::features::ai::teaching
