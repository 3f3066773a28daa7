/*
 * Answers the student portal's requests: login, profile, learning, grades and the wrong-question
 * book. Login checks the card number and name and issues a token; the other methods take the
 * student's id from the request context, never from the path or body, and pass it to the lookups
 * of that student's records. Data comes from the store directly or through the learning and
 * wrong_questions views. Exceptions a method does not catch leave it for its caller to answer.
 */
#include "internal/repository/roster/wrong_questions_json.h"
#include "internal/studentauthhandler/studentauthhandler.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "internal/auth/auth.h"
#include "internal/config/config.h"
#include "internal/middleware/caller.h"
#include "internal/ratelimit/ratelimit.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/examplanning/student_login.h"
#include "internal/repository/roster/student_scores.h"
#include "internal/studentauthhandler/replies.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::studentauthhandler {
namespace {


// A path ID above 0; nothing for any other value.
std::optional<int64_t> PositiveParam(const web::Context& c, const std::string& name) {
  const int64_t v = web::PathInt(c, name);
  if (v <= 0) return std::nullopt;
  return v;
}

// Keeps the reply a list for the client: a null or an object from the enricher becomes [].
ojson ArrayOr(ojson v) { return v.is_array() ? std::move(v) : ojson::array(); }

// T needs a ToJSON overload, chosen per record type. An empty vector gives [] rather than null.
template <typename T>
ojson Items(const std::vector<T>& records) {
  ojson items = ojson::array();
  for (const T& r : records) items.push_back(ToJSON(r));
  return items;
}

}  // namespace

// Works on the normalized number. An 18-character one keeps its first and last four around eight
// stars, 16 characters in all, so the result does not show the true length.
std::string MaskIDCard(std::string_view id_card_no) {
  const std::string norm = repository::NormalizeIDCardNo(id_card_no);
  // Up to eight characters the two kept ends would cover the whole text; below four, size() - 4
  // would also wrap around and substr would throw.
  if (norm.size() <= 8) return norm;
  return norm.substr(0, 4) + "********" + norm.substr(norm.size() - 4);
}

void Handler::Login(web::Context& c) const {
  // Tested before the body is read, so an unfinished setup answers 503 whatever was sent.
  if (!setup_state.CompletedOrFalse()) return c.Error(503, "setup not completed");

  std::string id_card_no, name;
  web::Binder b(c);
  b.Text("id_card_no", id_card_no).Required().MaxLen(32);
  b.Text("name", name).Required().MaxLen(128);
  if (!b.Ok()) return b.Fail();

  // Checked before anything is looked up; the attempt holds its place until it succeeds.
  const std::string norm = repository::NormalizeIDCardNo(id_card_no);
  // Keyed by client address and normalized number, so spellings that normalize alike share a key.
  // A path that leaves before Succeeded, a store failure included, leaves the attempt unconfirmed.
  std::optional<ratelimit::LoginGuard::Attempt> attempt =
      login_guard->Reserve(c.ClientIP(), norm);
  if (!attempt) return c.Error(429, "rate_limited");

  repository::StudentIdentity identity;
  try {
    identity = repository::AuthenticateStudent(store, id_card_no, name);
  } catch (const repository::InvalidIDCardOrName& e) {
    return c.Error(401, e.what());
  }
  // Called once the student is known and before the token is made, so a failure to issue the token
  // does not leave a correct login unconfirmed.
  attempt->Succeeded();

  // Set ahead of the call so that the text is in place if issuing the token throws.
  c.SetFailText("issue token");
  auth::IssuedToken token =
      auth::IssueStudentToken(identity.id, identity.name, cfg.auth.jwt_secret, kStudentTokenTTL);

  c.JSON(200, ojson{{"token", token.token},
                    {"expires_at", text::FormatRFC3339Nano(token.expires_at)},
                    {"role", "student"},
                    {"display_name", identity.name},
                    {"student_identity_id", identity.id},
                    {"id_card_no_masked", MaskIDCard(identity.id_card_no)}});
}

void Handler::Me(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  repository::StudentIdentity s;
  try {
    // Only NotFound is translated; other store errors propagate as they are.
    s = repository::GetStudentIdentity(store, sid);
  } catch (const repository::NotFound&) {
    // The token's identity is gone: a failure of the portal, not a missing record.
    throw web::HttpError(500, "load failed");
  }
  c.JSON(200, ojson{{"role", "student"},
                    {"student_identity_id", s.id},
                    {"display_name", s.name},
                    {"id_card_no_masked", MaskIDCard(s.id_card_no)},
                    {"home_school_name", s.home_school_name},
                    {"grade", s.grade},
                    {"class_name", s.class_name}});
}

void Handler::Dashboard(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  repository::StudentDashboard d;
  try {
    d = repository::GetStudentDashboard(store, sid);
  } catch (const repository::NotFound&) {
    // The token's identity is gone: a failure of the portal, not a missing record.
    throw web::HttpError(500, "dashboard failed");
  }
  c.JSON(200, ToJSON(d));
}

void Handler::ListExperiments(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  c.JSON(200, ojson{{"items", Items(learning.ListStudentLearningExperiments(sid))}});
}

void Handler::LearningExperimentDetail(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> experiment_id = PositiveParam(c, "experimentId");
  if (!experiment_id) return c.Error(400, "invalid experiment id");

  // Read first and not guarded: without the detail there is nothing to answer, while the media
  // below are an addition whose failure is only logged.
  ojson detail = ToJSON(learning.GetStudentLearningExperimentDetail(sid, *experiment_id));

  // The media URLs (null when absent); both keys left out when the experiment itself cannot be
  // read.
  std::optional<experimentmedia::EnrichedExperiment> en;
  try {
    en = media.EnrichByID(*experiment_id);
  } catch (const std::exception& e) {
    log::Error("resolve experiment media", {{"student_identity_id", sid}, {"error", e.what()}});
    // An empty en makes a failed lookup answer like an unreadable experiment: the detail goes out
    // without the two keys.
    en.reset();
  }
  if (en) {
    detail["media_urls"] =
        en->media_urls ? experimentmedia::ToJSON(*en->media_urls) : ojson(nullptr);
    detail["steps_resolved"] =
        en->steps_resolved ? experimentmedia::ToJSON(*en->steps_resolved) : ojson(nullptr);
  }
  c.JSON(200, detail);
}

void Handler::ExamExperimentDetail(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> experiment_id = PositiveParam(c, "experimentId");
  if (!experiment_id) return c.Error(400, "invalid experiment id");
  c.JSON(200, ToJSON(repository::GetStudentExperimentDetail(store, sid, *experiment_id)));
}

void Handler::ListGrades(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  c.JSON(200, ojson{{"items", Items(learning.ListStudentGrades(sid))}});
}

void Handler::GradeDetail(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> submission_id = PositiveParam(c, "submissionId");
  if (!submission_id) return c.Error(400, "invalid submission id");

  const repository::StudentSubmissionDetail record =
      learning.GetStudentSubmissionDetail(sid, *submission_id);
  ojson detail = ToJSON(record);
  // A reference into detail, so a play_url written below lands in the reply. The loop relies on
  // ToJSON listing the files in record order, one entry each.
  ojson& files = detail["files"];
  for (size_t i = 0; i < record.files.size(); ++i) {
    try {
      // The right side is evaluated first, so a signing error is thrown before the key is touched.
      // The try sits inside the loop so that one failing file does not cost the others their
      // address.
      files[i]["play_url"] =
          upload.PresignedGetURL(record.files[i].bucket, record.files[i].object_key);
    } catch (const std::exception& e) {
      // The file is listed without a download address.
      log::Warn("sign submission file failed",
                {{"object_key", record.files[i].object_key}, {"error", std::string(e.what())}});
    }
  }
  c.JSON(200, detail);
}

void Handler::UpdateSubmissionReport(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> submission_id = PositiveParam(c, "submissionId");
  if (!submission_id) return c.Error(400, "invalid submission id");
  std::string report;
  web::Binder b(c);
  b.Text("report", report);
  if (!b.Ok()) return b.Fail();

  try {
    learning.UpdateStudentSubmissionReport(sid, *submission_id, report);
  } catch (const repository::SubmissionNotEditable& e) {
    return c.Error(400, e.what());  // "submission is not editable"
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::ListWrongQuestions(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  const std::string subject = c.Query("subject");
  // Only the exact text "true" counts; "1", "TRUE" and a missing key give false.
  const bool include_mastered = c.Query("include_mastered") == "true";

  ojson items = ArrayOr(wrong_questions.EnrichWrongQuestions(
      wrong_questions.ListStudentWrongQuestions(sid, subject, include_mastered), qb_media));

  // In the reply null stands for a failed lookup and [] for a student without subjects. The
  // questions are already in hand, so this failure is logged and the reply still goes out.
  ojson subjects = nullptr;
  try {
    subjects = wrong_questions.ListStudentWrongQuestionSubjects(sid);
  } catch (const std::exception& e) {
    log::Error("list wrong question subjects",
               {{"student_identity_id", sid}, {"error", e.what()}});
  }
  c.JSON(200, ojson{{"items", std::move(items)}, {"subjects", std::move(subjects)}});
}

void Handler::GetWrongQuestion(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  const int64_t id = web::PathInt(c);

  const repository::WrongQuestion question = wrong_questions.GetStudentWrongQuestion(sid, id);
  ojson enriched = wrong_questions.EnrichWrongQuestions({question}, qb_media);
  // Enrichment may come back empty or null; the plain record is then sent, so "item" is filled
  // either way.
  c.JSON(200, ojson{{"item", enriched.empty() ? ToJSON(question) : enriched[0]}});
}

void Handler::SetWrongQuestionMastered(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  const int64_t id = web::PathInt(c);
  bool mastered = false;
  web::Binder b(c);
  b.Bool("mastered", mastered);
  if (!b.Ok()) return b.Fail();

  // The change is made before enrichment, so if enriching throws, the request fails although the
  // new state was already set.
  const repository::WrongQuestion question =
      wrong_questions.SetStudentWrongQuestionMastered(sid, id, mastered);
  ojson enriched = wrong_questions.EnrichWrongQuestions({question}, qb_media);
  c.JSON(200, ojson{{"item", enriched.empty() ? ToJSON(question) : enriched[0]}});
}

void Handler::MyLearning(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  // Three cases: no key leaves this empty and the view is told of no semester; "12" passes 12;
  // "abc", "0" or "-3" answers 400 instead of being taken as absent.
  std::optional<int64_t> semester_id;
  if (std::optional<std::string> raw = c.req().QueryOpt("semester_id")) {
    semester_id = text::ParseInt64(*raw);
    if (!semester_id || *semester_id <= 0) return c.Error(400, "invalid semester_id");
  }
  c.JSON(200, ToJSON(learning.ListStudentSelfLearning(sid, semester_id)));
}

void Handler::MyPendingLearning(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  // Takes no semester, unlike MyLearning, so the query is not read.
  c.JSON(200, ToJSON(learning.ListStudentPendingLearning(sid)));
}

}  // namespace orvella::studentauthhandler
