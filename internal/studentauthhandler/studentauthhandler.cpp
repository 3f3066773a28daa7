#include "internal/middleware/caller.h"
#include "internal/studentauthhandler/studentauthhandler.h"

#include <exception>
#include <source_location>
#include <utility>

#include "internal/auth/auth.h"
#include "internal/config/config.h"
#include "internal/middleware/middleware.h"
#include "internal/ratelimit/ratelimit.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/student_identities.h"
#include "internal/repository/roster/student_scores.h"
#include "internal/repository/core/system_config.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"

namespace orvella::studentauthhandler {
namespace {

constexpr const char* kNotAvailable = "not available";

std::optional<int64_t> PositiveParam(const web::Context& c, const std::string& name) {
  std::optional<int64_t> v = text::ParseInt64(c.Param(name));
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// The caller's student identity, from the token only. Answers and returns nothing when the
// request carries no student token.
std::optional<int64_t> StudentIdentityID(web::Context& c) {
  const auth::Claims* claims = middleware::FindCaller(c);
  if (!claims) {
    c.Error(401, "unauthorized");
    return std::nullopt;
  }
  if (claims->role != "student" || claims->student_identity_id <= 0) {
    c.Error(403, "student only");
    return std::nullopt;
  }
  return claims->student_identity_id;
}

ojson ArrayOr(ojson v) { return v.is_array() ? std::move(v) : ojson::array(); }

void LogFailure(std::string_view what, int64_t sid, const std::exception& e,
                std::source_location loc = std::source_location::current()) {
  log::Error(what, {{"student_identity_id", sid}, {"error", e.what()}}, loc);
}

}  // namespace

std::shared_ptr<ratelimit::WindowLimiter> NewLoginLimiter(int limit) {
  return std::make_shared<ratelimit::WindowLimiter>(limit, kLoginWindow);
}

std::string MaskIDCard(std::string_view id_card_no) {
  const std::string norm = repository::NormalizeIDCardNo(id_card_no);
  if (norm.size() <= 8) return norm;
  return norm.substr(0, 4) + "********" + norm.substr(norm.size() - 4);
}

void Handler::Login(web::Context& c) const {
  bool setup_done = false;
  try {
    setup_done = repository::GetConfig(*store, "setup_completed") == "true";
  } catch (const std::exception&) {
  }
  if (!setup_done) return c.Error(503, "setup not completed");

  std::string id_card_no, name;
  web::Binder b(c);
  b.Text("id_card_no", id_card_no).Required().MaxLen(32);
  b.Text("name", name).Required().MaxLen(128);
  if (!b.Ok()) return b.Fail();

  // Only failed attempts are counted, per address and per card number; both are checked before
  // anything is looked up.
  const std::string norm = repository::NormalizeIDCardNo(id_card_no);
  const std::string card_key = "card:" + norm;
  const std::string address_key = "ip:" + c.ClientIP();
  if ((!norm.empty() && !card_failures->Peek(card_key)) || !address_failures->Peek(address_key)) {
    return c.Error(429, "rate_limited");
  }

  repository::StudentIdentity identity;
  try {
    identity = repository::AuthenticateStudent(*store, id_card_no, name);
  } catch (const repository::InvalidIDCardOrName& e) {
    if (!norm.empty()) card_failures->Record(card_key);
    address_failures->Record(address_key);
    return c.Error(401, e.what());
  } catch (const std::exception& e) {
    log::Error("student login", {{"error", e.what()}});
    return c.Error(500, "login failed");
  }

  auth::IssuedToken token;
  try {
    token =
        auth::IssueStudentToken(identity.id, identity.name, cfg->auth.jwt_secret, kStudentTokenTTL);
  } catch (const std::exception& e) {
    LogFailure("issue student token", identity.id, e);
    return c.Error(500, "issue token");
  }

  c.JSON(200, ojson{{"token", token.token},
                    {"expires_at", text::FormatRFC3339Nano(token.expires_at)},
                    {"role", "student"},
                    {"display_name", identity.name},
                    {"student_identity_id", identity.id},
                    {"id_card_no_masked", MaskIDCard(identity.id_card_no)}});
}

void Handler::Me(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  repository::StudentIdentity s;
  try {
    s = repository::GetStudentIdentity(*store, *sid);
  } catch (const std::exception& e) {
    LogFailure("load student identity", *sid, e);
    return c.Error(500, "load failed");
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
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  try {
    c.JSON(200, ojson(repository::GetStudentDashboard(*store, *sid)));
  } catch (const std::exception& e) {
    LogFailure("student dashboard", *sid, e);
    c.Error(500, "dashboard failed");
  }
}

void Handler::ListExperiments(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  if (!learning) return c.Error(503, kNotAvailable);
  try {
    c.JSON(200, ojson{{"items", ArrayOr(learning->ListStudentLearningExperiments(*sid))}});
  } catch (const std::exception& e) {
    LogFailure("list student experiments", *sid, e);
    c.Error(500, "list failed");
  }
}

void Handler::LearningExperimentDetail(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  std::optional<int64_t> experiment_id = PositiveParam(c, "experimentId");
  if (!experiment_id) return c.Error(400, "invalid experiment id");
  if (!learning) return c.Error(503, kNotAvailable);

  ojson detail;
  try {
    detail = learning->GetStudentLearningExperimentDetail(*sid, *experiment_id);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    LogFailure("student experiment detail", *sid, e);
    return c.Error(500, "load failed");
  }

  // The media URLs: written as null while they cannot be resolved, left out when the experiment
  // itself cannot be read.
  std::optional<ExperimentMediaURLs> urls = ExperimentMediaURLs{};
  if (media) {
    try {
      urls = media->Resolve(*experiment_id);
    } catch (const std::exception& e) {
      LogFailure("resolve experiment media", *sid, e);
      urls.reset();
    }
  }
  if (urls) {
    detail["media_urls"] = std::move(urls->media_urls);
    detail["steps_resolved"] = std::move(urls->steps_resolved);
  }
  c.JSON(200, detail);
}

void Handler::ExamExperimentDetail(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  std::optional<int64_t> experiment_id = PositiveParam(c, "experimentId");
  if (!experiment_id) return c.Error(400, "invalid experiment id");
  try {
    c.JSON(200, ojson(repository::GetStudentExperimentDetail(*store, *sid, *experiment_id)));
  } catch (const repository::NotFound&) {
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    LogFailure("student exam experiment detail", *sid, e);
    c.Error(500, "load failed");
  }
}

void Handler::ListGrades(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  if (!learning) return c.Error(503, kNotAvailable);
  try {
    c.JSON(200, ojson{{"items", ArrayOr(learning->ListStudentGrades(*sid))}});
  } catch (const std::exception& e) {
    LogFailure("list student grades", *sid, e);
    c.Error(500, "list failed");
  }
}

void Handler::GradeDetail(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  std::optional<int64_t> submission_id = PositiveParam(c, "submissionId");
  if (!submission_id) return c.Error(400, "invalid submission id");
  if (!learning) return c.Error(503, kNotAvailable);

  ojson detail;
  try {
    detail = learning->GetStudentSubmissionDetail(*sid, *submission_id);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    LogFailure("student submission detail", *sid, e);
    return c.Error(500, "load failed");
  }

  if (upload && detail.contains("files") && detail["files"].is_array()) {
    for (ojson& file : detail["files"]) {
      if (!file.is_object()) continue;
      try {
        file["play_url"] = upload->PresignedGetURL(file.value("bucket", std::string()),
                                                   file.value("object_key", std::string()));
      } catch (const std::exception&) {
        // The file is listed without a download address.
      }
    }
  }
  c.JSON(200, detail);
}

void Handler::UpdateSubmissionReport(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  std::optional<int64_t> submission_id = PositiveParam(c, "submissionId");
  if (!submission_id) return c.Error(400, "invalid submission id");
  std::string report;
  web::Binder b(c);
  b.Text("report", report);
  if (!b.Ok()) return b.Fail();
  if (!learning) return c.Error(503, kNotAvailable);

  try {
    learning->UpdateStudentSubmissionReport(*sid, *submission_id, report);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    return c.Error(400, e.what());
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::ListWrongQuestions(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  if (!wrong_questions) return c.Error(503, kNotAvailable);
  const std::string subject = c.Query("subject");
  const bool include_mastered = c.Query("include_mastered") == "true";

  ojson items;
  try {
    items = wrong_questions->ListStudentWrongQuestions(*sid, subject, include_mastered);
  } catch (const std::exception& e) {
    LogFailure("list wrong questions", *sid, e);
    return c.Error(500, "list failed");
  }
  items = ArrayOr(wrong_questions->EnrichWrongQuestions(ArrayOr(std::move(items)), qb_media));

  ojson subjects = nullptr;
  try {
    subjects = wrong_questions->ListStudentWrongQuestionSubjects(*sid);
  } catch (const std::exception& e) {
    LogFailure("list wrong question subjects", *sid, e);
  }
  c.JSON(200, ojson{{"items", std::move(items)}, {"subjects", std::move(subjects)}});
}

void Handler::GetWrongQuestion(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  const int64_t id = text::ParseInt64(c.Param("id")).value_or(0);
  if (!wrong_questions) return c.Error(503, kNotAvailable);

  ojson question;
  try {
    question = wrong_questions->GetStudentWrongQuestion(*sid, id);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    LogFailure("get wrong question", *sid, e);
    return c.Error(500, "get failed");
  }
  ojson enriched = wrong_questions->EnrichWrongQuestions(ojson::array({question}), qb_media);
  c.JSON(200, ojson{{"item", enriched.empty() ? question : enriched[0]}});
}

void Handler::SetWrongQuestionMastered(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  const int64_t id = text::ParseInt64(c.Param("id")).value_or(0);
  bool mastered = false;
  web::Binder b(c);
  b.Bool("mastered", mastered);
  if (!b.Ok()) return b.Fail();
  if (!wrong_questions) return c.Error(503, kNotAvailable);

  ojson question;
  try {
    question = wrong_questions->SetStudentWrongQuestionMastered(*sid, id, mastered);
  } catch (const repository::NotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    LogFailure("set wrong question mastered", *sid, e);
    return c.Error(500, "update failed");
  }
  ojson enriched = wrong_questions->EnrichWrongQuestions(ojson::array({question}), qb_media);
  c.JSON(200, ojson{{"item", enriched.empty() ? question : enriched[0]}});
}

void Handler::MyLearning(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  std::optional<int64_t> semester_id;
  if (std::optional<std::string> raw = c.req().QueryOpt("semester_id")) {
    semester_id = text::ParseInt64(*raw);
    if (!semester_id || *semester_id <= 0) return c.Error(400, "invalid semester_id");
  }
  if (!learning) return c.Error(503, kNotAvailable);
  try {
    c.JSON(200, learning->ListStudentSelfLearning(*sid, semester_id));
  } catch (const std::exception& e) {
    LogFailure("student self learning", *sid, e);
    c.Error(500, "load failed");
  }
}

void Handler::MyPendingLearning(web::Context& c) const {
  std::optional<int64_t> sid = StudentIdentityID(c);
  if (!sid) return;
  if (!learning) return c.Error(503, kNotAvailable);
  try {
    c.JSON(200, learning->ListStudentPendingLearning(*sid));
  } catch (const std::exception& e) {
    LogFailure("student pending learning", *sid, e);
    c.Error(500, "load failed");
  }
}

}  // namespace orvella::studentauthhandler
