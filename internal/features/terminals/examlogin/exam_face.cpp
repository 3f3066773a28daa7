// Face verification of an exam candidate at the seat: automatic (the face verification service
// compares the probe image with the candidate's reference photo) or confirmed at the terminal.
// The session and candidate are found as the seat login finds them; the seat is admitted and
// bound only when the attempt passes. Every decided attempt is logged.
#include <optional>
#include <string>

#include "internal/features/terminals/examlogin/login.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_face_log.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/labs/device.h"
#include "internal/repository/sessions/terminal_rows.h"
#include "internal/runtime/config/config.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/media/uploads/service.h"
#include "pkg/faceverify/faceverify.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "platform/web/errors.h"
#include "platform/web/multipart.h"

namespace orvella::features::terminals::examlogin {

namespace {

// StoreProbeImage uses the same bucket for the upload and the presigned link, so the link points
// at the object just written.
constexpr char kProbeBucket[] = "uploads";
// The request waits for the upload, so this bounds how long a slow object store can hold up the
// verification.
constexpr std::chrono::seconds kProbeUploadDeadline{30};

// ReadFaceForm returns this only with all three fields filled. The two texts are trimmed, the
// image bytes are kept as sent.
struct FaceForm {
  std::string student_no;
  std::string name;
  std::string probe;
};

// The multipart form's fields; answers its refusals as web::HttpError.
FaceForm ReadFaceForm(const web::Request& req) {
  const std::string content_type = req.Header("Content-Type");
  FaceForm f;
  // Optional, so that a form without the field and a form with an empty file get different
  // refusals below.
  std::optional<std::string> probe;
  bool readable = web::IsMultipartForm(content_type);
  if (readable) {
    try {
      f.student_no = text::TrimSpace(
          web::MultipartFormFile(content_type, req.body, "student_no").value_or(""));
      f.name = text::TrimSpace(web::MultipartFormFile(content_type, req.body, "name").value_or(""));
      probe = web::MultipartFormFile(content_type, req.body, "probe_image");
    } catch (const web::MultipartError&) {
      // Fields read before the error keep their values, and the checks below decide which refusal
      // the caller sees.
      readable = false;
    }
  }
  // Checked before readability, so the texts win. A JSON body leaves both fields empty and answers
  // "student_no and name required"; "open probe_image failed" needs both texts read first and an
  // error after them.
  if (f.student_no.empty() || f.name.empty()) {
    throw web::HttpError(400, "student_no and name required");
  }
  if (!readable) throw web::HttpError(400, "open probe_image failed");
  if (!probe) throw web::HttpError(400, "probe_image required");
  if (probe->empty()) throw web::HttpError(400, "empty probe_image");
  f.probe = std::move(*probe);
  return f;
}

// Both fields are empty when nothing was kept. A key with an empty preview_url means the image is
// stored but its link could not be signed.
struct StoredProbe {
  std::string key;
  std::string preview_url;
};

// Keeps the probe image when so configured. A failed upload keeps nothing, a failed presign
// gives no preview; neither changes the reply.
StoredProbe StoreProbeImage(const Handler& h, int64_t task_id, int64_t session_id,
                            const std::string& image) {
  StoredProbe out;
  if (!h.cfg.face.store_probe_images) return out;
  // A new UUID goes into the key for each call, so that repeated attempts of one candidate in one
  // session do not share an object.
  const std::string key = faceverify::BuildProbeObjectKey(task_id, session_id, crypto::Uuid4());
  try {
    h.minio.PutObject(kProbeBucket, key, image, {.content_type = "image/jpeg"},
                      s3::After(kProbeUploadDeadline));
  } catch (const std::exception& e) {
    log::Warn("face probe upload failed", {{"session_id", session_id}, {"error", e.what()}});
    return out;
  }
  // Set only once the upload has returned, so the log entry never names an object whose upload
  // failed.
  out.key = key;
  try {
    out.preview_url = h.upload.PresignedGetURL(kProbeBucket, key);
  } catch (const std::exception& e) {
    log::Warn("face probe presign failed", {{"session_id", session_id}, {"error", e.what()}});
  }
  return out;
}

// Body for refusals given before the face service is asked. The flag passes on the configured
// setting, which tells the terminal whether it may offer the manual way.
web::ojson FallbackRefusal(const char* error, bool allow_manual_fallback) {
  web::ojson body = web::ojson::object();
  body["error"] = error;
  body["allow_manual_fallback"] = allow_manual_fallback;
  return body;
}

// One path for both endpoints; `manual` picks the required identity mode and who gives the
// verdict. The order matters: limit, seat and form, then the candidate, then the verdict and its
// log entry, and the binding last. Anything refused before the verdict leaves no log entry.
void VerifyFace(const Handler& h, web::Context& c, bool manual) {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  RequireAttemptsLeft(h, dev.device_id);
  const TerminalSeat seat = RequireTerminalSeat(dev, true);
  const FaceForm form = ReadFaceForm(c.req());
  const config::FaceConfig& face = h.cfg.face;

  repository::SeatExamLoginResult found;
  // RunLoginStep has already answered when it returns false, so the caller must only return.
  // `found` is filled only when it returns true.
  if (!RunLoginStep(h, c, dev.device_id, 401, "考号或姓名不正确", [&] {
        found = repository::ResolveSeatExamLogin(h.store, seat.lab_id, seat.seat_no,
                                                 form.student_no, form.name);
      })) {
    return;
  }

  // The identity mode belongs to the exam task, so it is known only after the lookup has found the
  // session.
  const repository::ExamSessionContext ctx = RequireExamContext(h, found.session.id);
  const std::string mode = text::TrimSpace(ctx.task.identity_auth_mode);
  // Each endpoint accepts exactly one mode. An exam set to "face" refuses the manual endpoint, one
  // set to "face_assist" refuses the automatic one, and any other mode is refused by both. None of
  // this counts as a failed attempt.
  if (manual && mode != "face_assist") {
    return c.Error(400, "manual face verify not enabled for this exam");
  }
  if (!manual && mode != "face") {
    return c.Error(400, "automatic face verify not enabled for this exam");
  }

  // Second lookup, now within the found session and for this seat. The result is kept whole
  // because BindVerifiedCandidate needs it for the admission.
  repository::SeatLoginCheck check;
  if (!RunLoginStep(h, c, dev.device_id, 401, "invalid student_no or name", [&] {
        check = repository::VerifyExamCandidateLogin(h.store, found.session.id, seat.seat_no,
                                                     form.student_no, form.name);
      })) {
    return;
  }
  // Refers into `check`, which must stay unchanged while the reply is built from it.
  const repository::ExamCandidateRecord& cand = check.candidate;

  c.SetFailText("bind seat device failed");
  // The row is needed before the verdict because the log entry carries its id. It does not yet
  // name this candidate as verified; that happens in BindVerifiedCandidate after a pass.
  const repository::SessionDevice row = repository::EnsureSessionDeviceForExam(
      h.store, found.session.id, dev.device_id, dev.seat_id, seat.seat_no);
  c.SetFailText("face verify failed");

  repository::FaceVerifyLog log;
  log.session_id = found.session.id;
  log.session_device_id = row.id;
  log.exam_candidate_id = cand.id;
  log.threshold = face.threshold;
  std::optional<std::string> reference_url;
  if (manual) {
    // The confirmation at the terminal is the verdict here. The service is not called and
    // similarity stays unset, which the reply shows as null.
    log.mode = repository::kFaceModeManual;
    log.verified_by = "student_confirm";
    log.passed = true;
  } else {
    // Checked in the automatic branch only, so the manual endpoint works without a configured
    // service.
    if (!face.enabled || face.base_url.empty()) return c.Error(503, "face service not configured");
    if (cand.photo_object_key.empty()) {
      return c.JSON(400, FallbackRefusal("candidate_photo_missing", face.allow_manual_fallback));
    }
    reference_url = h.candidate_media.ResolveURL(cand.photo_object_key);
    if (!reference_url || reference_url->empty()) {
      return c.Error(400, "reference photo unavailable");
    }
    // A candidate's failed attempts in the session are bounded.
    if (repository::CountFailedAutoFaceAttempts(h.store, found.session.id, cand.id) >=
        face.max_retries) {
      // With max_retries 3, two earlier failures let the attempt through and three refuse it. This
      // limit follows the candidate within the session, while RequireAttemptsLeft follows the
      // terminal.
      return c.JSON(429, FallbackRefusal("rate_limited", face.allow_manual_fallback));
    }
  }
  // Comes after the refusals above, so a request turned away by them stores no image.
  const StoredProbe probe = StoreProbeImage(h, ctx.task.id, found.session.id, form.probe);
  log.probe_object_key = probe.key;

  if (!manual) {
    faceverify::VerifyResponse verdict;
    try {
      // The reference link is set here: the automatic branch returned earlier when it was missing
      // or empty.
      verdict = h.face.Verify(*reference_url, form.probe, face.threshold);
    } catch (const faceverify::Error& e) {
      // An error of the service is no verdict. It returns before the log entry and CountFailure,
      // so an outage uses up none of the candidate's or the terminal's attempts.
      web::ojson body = web::ojson::object();
      body["error"] = "face service error";
      body["detail"] = e.what();
      return c.JSON(502, body);
    }
    log.mode = repository::kFaceModeAuto;
    log.verified_by = "system";
    log.similarity = verdict.similarity;
    // Only a service that could compare and says the face matches verifies the candidate.
    log.passed = verdict.ok && verdict.passed;
    // The service's own error text is kept when it gives one; an empty text and a plain non-match
    // both become "face_mismatch", so a failed attempt always has a reason.
    if (!verdict.ok) {
      log.fail_reason = verdict.error.empty() ? "face_mismatch" : verdict.error;
    } else if (!verdict.passed) {
      log.fail_reason = "face_mismatch";
    }
  }
  try {
    // Written before either reply, for passes and failures alike. A database failure is only
    // warned about and the verdict stands.
    repository::InsertFaceVerifyLog(h.store, log);
  } catch (const pg::Failure& e) {
    log::Warn("face verify log failed",
              {{"session_id", log.session_id}, {"error", pg::ErrorMessage(e)}});
  }

  // A failed attempt learns nothing of the reference photo: a link to it is what a stand-in
  // would hold up to the camera next.
  if (!log.passed) {
    CountFailure(h, dev.device_id);
    web::ojson body = web::ojson::object();
    body["verified"] = false;
    // Only the automatic mode can fail, and it has assigned similarity above, so the value can be
    // read without a check.
    body["similarity"] = *log.similarity;
    body["threshold"] = face.threshold;
    body["error"] = log.fail_reason;
    body["allow_manual_fallback"] = face.allow_manual_fallback;
    body["probe_preview_url"] = probe.preview_url;
    return c.JSON(401, body);
  }

  // The admission can still refuse, for instance when another candidate holds the seat. The log
  // then shows a passed attempt although nobody was bound.
  BindVerifiedCandidate(h, c, check, found.session, row.id);

  // This payload may carry the link to the reference photo, so it is built only after the pass and
  // the binding.
  web::ojson out = CandidatePayload(h, cand);
  out["verified"] = true;
  out["similarity"] = log.similarity ? web::ojson(*log.similarity) : web::ojson(nullptr);
  out["threshold"] = face.threshold;
  out["probe_preview_url"] = probe.preview_url;
  c.JSON(200, out);
}

}  // namespace

void Handler::VerifyExamCandidateFace(web::Context& c) const { VerifyFace(*this, c, false); }

void Handler::VerifyExamCandidateFaceManual(web::Context& c) const { VerifyFace(*this, c, true); }

}  // namespace orvella::features::terminals::examlogin
