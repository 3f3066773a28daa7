// Session views over submissions: the summary, the submission list with play links and the two
// CSV exports of what the terminals handed in.
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/features/lessons/sessionviews/handler.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/submissions/submission_json.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::lessons::sessionviews {

using lessonkit::OptNumber;
using repository::Session;
using repository::SessionDevice;
using repository::Submission;
using repository::SubmissionFile;

namespace {

// The seat number leads every row; written so that a spreadsheet keeps it as text ("01").
const csv::TextColumns kSeatNoColumn = {0};

}  // namespace

// The answer card MD5, the main video MD5 and the list "role=md5; ..." of the files with a
// terminal-reported MD5, in list order.
SubmissionMD5 SubmissionMD5Fields(const std::vector<SubmissionFile>& files) {
  SubmissionMD5 out;
  for (const auto& f : files) {
    // Files answer_card with aa, video_main without an MD5 and video_main with bb give aa, bb and
    // the list "answer_card=aa; video_main=bb". The skip comes first, so an empty MD5 cannot
    // overwrite one found earlier.
    if (f.md5.empty()) continue;
    if (f.file_role == "answer_card") out.answer_card = f.md5;
    if (f.file_role == "video_main") out.video_main = f.md5;
    // The separator goes before each entry but the first, so the list never starts or ends with
    // one.
    if (!out.list.empty()) out.list += "; ";
    out.list += f.file_role + "=" + f.md5;
  }
  return out;
}

// Only the session itself must be readable. The seats and the submissions are read separately, and
// a failure of either is logged and leaves its list empty, so a count of 0 can also mean that a
// read failed.
void Handler::ExamSummary(web::Context& c) const {
  const Session s = lessonkit::ReadSession(store, c, "get failed");
  std::vector<SessionDevice> rows;
  std::vector<Submission> subs;
  try {
    rows = repository::ListSessionDevices(store, s.id);
  } catch (const std::exception& e) {
    log::Warn("summary rows failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
  }
  try {
    subs = repository::ListSubmissionsBySession(store, s.id);
  } catch (const std::exception& e) {
    log::Warn("summary submissions failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
  }
  int64_t submitted = 0;
  for (const auto& sub : subs) {
    // A reviewed submission still counts as handed in, so the number does not drop while work is
    // being reviewed.
    if (sub.status == "submitted" || sub.status == "reviewed") ++submitted;
  }
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.device_id);
  // Presence is asked once for all the seats and then looked up per row.
  const std::map<std::string, bool> presence = lessonkit::Presence(online, ids);
  int64_t on = 0;
  for (const auto& r : rows) {
    if (lessonkit::IsOnline(presence, r.device_id)) ++on;
  }
  // The submitted count is taken over submissions and the total over seat rows; nothing here ties
  // the two together, so do not rely on one being within the other.
  c.JSON(200, web::ojson{{"session_id", s.id},
                         {"session_type", s.session_type},
                         {"status", s.status},
                         {"duration_minutes", s.duration_minutes},
                         {"remaining_seconds", s.RemainingSeconds()},
                         {"total_seats", static_cast<int64_t>(rows.size())},
                         {"submitted", submitted},
                         {"online", on}});
}

// One row per seat: a submission whose terminal has no seat row does not appear. A failed seat
// read ends the export, while a failed submission read is logged and every seat then shows "none".
void Handler::ExportCSV(web::Context& c) const {
  const Session s = lessonkit::ReadSession(store, c, "export failed");
  std::vector<SessionDevice> rows = repository::ListSessionDevices(store, s.id);
  std::vector<Submission> subs;
  try {
    subs = repository::ListSubmissionsBySession(store, s.id);
  } catch (const std::exception& e) {
    log::Warn("export submissions failed", {{"session_id", s.id}, {"error", pg::ErrorMessage(e)}});
  }
  // By terminal; the later of two with one terminal ID wins.
  std::map<std::string, const Submission*> by_device;
  // The map points into subs, which must not be changed until the rows are written.
  for (const auto& sub : subs) by_device[sub.device_id] = &sub;

  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.device_id);
  const std::map<std::string, bool> presence = lessonkit::Presence(online, ids);

  // Lines end with a bare line feed.
  csv::Writer w(csv::WriteOptions{.crlf = false});
  w.WriteRow({"seat_no", "device_id", "online", "device_status", "submission_status",
              "submitted_at", "file_count", "answer_card_md5", "video_main_md5", "files_md5"});
  for (const auto& r : rows) {
    // The first four of the ten header columns; both branches below must add exactly six more.
    csv::Row row{r.seat_no, r.device_id, lessonkit::IsOnline(presence, r.device_id) ? "yes" : "no",
                 r.status};
    auto it = by_device.find(r.device_id);
    if (it == by_device.end()) {
      // The file count is "0" rather than empty, so the column stays numeric for seats without a
      // submission.
      row.insert(row.end(), {"none", "", "0", "", "", ""});
    } else {
      const Submission& sub = *it->second;
      SubmissionMD5 md5 = SubmissionMD5Fields(sub.files);
      // The file count covers all files, while the MD5 columns cover only those with a
      // terminal-reported MD5, so the list can hold fewer entries than the count says.
      row.insert(row.end(),
                 {sub.status, lessonkit::OptTime(sub.submitted_at),
                  std::to_string(sub.files.size()), md5.answer_card, md5.video_main, md5.list});
    }
    w.WriteRow(row, kSeatNoColumn);
  }
  // An exam session with ID 12 gives "exam_12.csv".
  lessonkit::SendCSV(c, s.session_type + "_" + std::to_string(s.id) + ".csv", w.Take());
}

// One row per file, with the submission's own columns repeated on each, so rows must not be
// counted as submissions. Unlike the seat export, a failed submission read ends this one, as there
// would be nothing to write.
void Handler::ExportSubmissionsCSV(web::Context& c) const {
  const Session s = lessonkit::ReadSession(store, c, "export failed");
  std::vector<Submission> subs = repository::ListSubmissionsBySession(store, s.id);
  csv::Writer w(csv::WriteOptions{.crlf = false});
  w.WriteRow({"seat_no", "device_id", "status", "submitted_at", "score", "review_comment",
              "file_role", "md5", "server_md5", "md5_verified", "size_bytes", "content_type",
              "media_width", "media_height", "video_codec", "video_duration_ms", "object_key"});
  for (const auto& sub : subs) {
    // The six submission columns, in header order; the eleven file columns follow.
    const csv::Row head{sub.seat_no,          sub.device_id,
                        sub.status,           lessonkit::OptTime(sub.submitted_at),
                        OptNumber(sub.score), sub.review_comment};
    // A submission without files still gets one row, or it would be missing from the export.
    if (sub.files.empty()) {
      csv::Row row = head;
      // 6 submission cells and 11 empty file cells make the 17 header columns. This number must
      // follow any change to the header.
      row.resize(17);
      w.WriteRow(row, kSeatNoColumn);
      continue;
    }
    for (const auto& f : sub.files) {
      csv::Row row = head;
      row.insert(row.end(), {f.file_role, f.md5, f.server_md5, f.md5_verified ? "true" : "false",
                             std::to_string(f.size_bytes), f.content_type, OptNumber(f.media_width),
                             OptNumber(f.media_height), f.video_codec,
                             OptNumber(f.video_duration_ms), f.object_key});
      w.WriteRow(row, kSeatNoColumn);
    }
  }
  // The prefix keeps this file's name apart from the seat export's: exam session 12 gives
  // "submissions_exam_12.csv" here.
  lessonkit::SendCSV(c, "submissions_" + s.session_type + "_" + std::to_string(s.id) + ".csv",
                     w.Take());
}

void Handler::Submissions(web::Context& c) const {
  // The result is not used; the list below is read by the ID in the path.
  lessonkit::ReadSessionLenient(store, c);
  c.SetFailText("list submissions failed");
  std::vector<Submission> subs = repository::ListSubmissionsBySession(store, web::PathInt(c));
  // The loops take references because the links are written into the submissions that the reply is
  // then built from.
  for (auto& sub : subs) {
    for (auto& f : sub.files) {
      try {
        f.play_url = upload.PresignedGetURL(f.bucket, f.object_key);
      } catch (const std::exception& e) {
        log::Warn("presign submission file failed", {{"submission_id", sub.id},
                                                     {"object_key", f.object_key},
                                                     {"error", std::string(e.what())}});
        // A link that cannot be made costs only that file its link; the other files and the list
        // itself are still sent.
        f.play_url.clear();
      }
    }
  }
  web::ReplyJSON(c, 200, repository::SubmissionItemsJSON(subs));
}

}  // namespace orvella::features::lessons::sessionviews
