/*
 * Takes lab reports in by two ways and moves them on to a grade. A typed report is stored as
 * submitted at once; a scanned one starts as a draft, has its image put in object storage, is
 * queued for transcription and is then confirmed with its final text. Later steps leave the check
 * of a report's state to the repository, whose NotFound becomes a 400 with a text for that step.
 * Writes are held to school nodes.
 */
#include <exception>
#include <optional>
#include <string>

#include "internal/features/gov/reports/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/govreports/gov_report.h"
#include "internal/repository/govreports/gov_report_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/multipart.h"
#include "platform/web/request.h"

namespace orvella::features::gov::reports {
namespace {

constexpr char kScanBucket[] = "uploads";
// 12 times 2^20, or 12,582,912 bytes, measured on the file part and not on the whole form. A file
// of exactly this size passes.
constexpr size_t kMaxScanBytes = size_t{12} << 20;

// The extension of a scan the transcription reads, or "" for any other file name.
std::string ScanExtension(const std::string& file_name) {
  const std::string lower = text::ToLower(file_name);
  for (const char* ext : {".jpeg", ".jpg", ".png", ".webp"}) {
    const std::string e = ext;
    // The length test must come first: the sizes are unsigned, so for a name shorter than the
    // extension the subtraction would wrap round.
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
      // Cut from the name as given and not from the lowered copy, so "Page.JPG" yields ".JPG".
      return file_name.substr(file_name.size() - e.size());
    }
  }
  return "";
}

// The last path element of a client's file name.
std::string BaseName(const std::string& name) {
  // Either slash ends a directory part, so "scans\a.png" and "scans/a.png" both give "a.png". A
  // name ending in a slash gives "", which the extension check then refuses.
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A form field as text, "" when absent.
std::string FormText(const std::string& content_type, const std::string& body, const char* field) {
  std::optional<std::string> v = web::MultipartFormFile(content_type, body, field);
  return v ? text::TrimSpace(*v) : "";
}

}  // namespace

void Handler::ListReports(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const repository::GovReport& r : repository::ListGovReports(store)) {
    items.push_back(repository::ToJSON(r));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::CreateReport(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovReport r;
  web::Binder b(c);
  b.Int("reservation_id", r.reservation_id);
  b.Text("title", r.title);
  b.Text("content", r.content);
  b.Text("student_name", r.student_name);
  if (!b.Ok() || text::TrimSpace(r.title).empty()) throw web::HttpError(400, "请填写报告");
  // Both states are set after binding and not taken from the body. A typed report has no scan, so
  // it skips the draft and the transcription.
  r.status = "submitted";
  r.ocr_status = "none";
  c.JSON(200, repository::ToJSON(repository::CreateGovReport(store, middleware::CallerID(c), r)));
}

void Handler::UploadReportScan(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  const std::string content_type = c.req().Header("Content-Type");
  const std::string& body = c.req().body;
  std::string title;
  std::optional<web::FormPart> file;
  repository::GovReport r;
  // The title is read first because the catch below uses it to choose its message: if the form
  // cannot be parsed before a title is found, the title is asked for, otherwise the scan is.
  try {
    title = FormText(content_type, body, "title");
    if (title.empty()) throw web::HttpError(400, "请填写报告标题");
    file = web::MultipartFormPart(content_type, body, "file");
    r.student_name = FormText(content_type, body, "student_name");
    r.reservation_id = text::ParseInt64(FormText(content_type, body, "reservation_id"));
  } catch (const web::MultipartError&) {
    throw web::HttpError(400, title.empty() ? "请填写报告标题" : "请上传扫描件（图片或 PDF）");
  }
  if (!file) throw web::HttpError(400, "请上传扫描件（图片或 PDF）");
  if (file->content.size() > kMaxScanBytes) throw web::HttpError(400, "扫描件不能超过 12MB");
  if (file->content.empty()) throw web::HttpError(400, "读取文件失败");
  // A part without a file name becomes "", finds no extension and is refused two lines on.
  const std::string name = BaseName(file->filename.value_or(""));
  const std::string ext = ScanExtension(name);
  if (ext.empty()) throw web::HttpError(400, "识别仅支持 jpg、png、webp 扫描图");

  r.title = title;
  r.status = "draft";
  r.ocr_status = "none";  // claimable only once its key is stored
  c.SetFailText("保存报告失败");
  // The row has to exist before the upload, since its id names the folder that holds the scan.
  r = repository::CreateGovReport(store, middleware::CallerID(c), r);

  const std::string folder = "gov-reports/" + std::to_string(r.id) + "/";
  // The client's name is kept if it passes both checks; otherwise a fresh UUID takes its place and
  // the extension stays. For report 7, an accepted "lab.png" is stored as gov-reports/7/lab.png.
  const std::string key = objectkey::Safe(name) && objectkey::Under(folder + name, folder)
                              ? folder + name
                              : folder + crypto::Uuid4() + ext;
  try {
    // The object is written before its key is recorded, so a queued report does not point at a
    // scan still to be uploaded.
    minio.PutObject(kScanBucket, key, file->content,
                    {.content_type = file->content_type.empty() ? "application/octet-stream"
                                                                : file->content_type});
    repository::SetGovReportScan(store, r.id, key);
  } catch (const std::exception& e) {
    log::Error("store report scan failed", {{"report_id", r.id}, {"error", pg::ErrorMessage(e)}});
    // Nothing half-made stays behind: neither the draft nor its object.
    try {
      // The row goes first: if deleting it fails, the object is left in place and a row that
      // already holds the key still finds its scan. A failed cleanup is logged, and the client
      // gets the same 500 either way.
      repository::DeleteGovReport(store, r.id);
      minio.RemoveObject(kScanBucket, key);
    } catch (const std::exception& cleanup) {
      log::Warn("report scan cleanup failed",
                {{"report_id", r.id}, {"error", pg::ErrorMessage(cleanup)}});
    }
    throw web::HttpError(500, "保存扫描件失败");
  }
  // SetGovReportScan was given the id and not r, so the local copy is brought in line by hand for
  // the reply.
  r.scan_object_key = key;
  r.ocr_status = "queued";
  c.JSON(200, repository::ToJSON(r));
}

void Handler::RetryReportOCR(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  try {
    repository::RequeueGovReportOCR(store, web::PathInt(c));
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "只能重试带扫描件的报告");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::ConfirmReport(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  std::string content;
  web::Binder b(c);
  b.Text("content", content);
  // The trimmed text is what gets tested and stored, so a report cannot be confirmed with blanks
  // alone.
  content = text::TrimSpace(content);
  if (!b.Ok() || content.empty()) throw web::HttpError(400, "请确认并填写报告正文");
  try {
    repository::ConfirmGovReport(store, web::PathInt(c), content);
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "只能确认识别草稿");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::GradeReport(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  int64_t score = 0;
  std::string comment;
  web::Binder b(c);
  b.Int("score", score);
  b.Text("comment", comment);
  if (!b.Ok()) throw web::HttpError(400, "请填写成绩");
  try {
    // The caller's id goes along with the score and comment, and an empty comment is accepted
    // here.
    repository::GradeGovReport(store, web::PathInt(c), score, comment, middleware::CallerID(c));
  } catch (const repository::NotFound&) {
    throw web::HttpError(400, "只能批阅已确认提交的报告");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::gov::reports
