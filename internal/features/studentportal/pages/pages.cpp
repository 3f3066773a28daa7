// The student portal's pages, each reading the records of the token's student identity.
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/features/studentportal/pages/handler.h"
#include "internal/features/studentportal/pages/replies.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/roster/student_identities.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/roster/student_scores.h"
#include "internal/repository/roster/wrong_questions.h"
#include "internal/repository/roster/wrong_questions_json.h"
#include "internal/services/exams/wrongbook/enrich.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::studentportal::pages {
using web::ojson;

namespace {

// A path ID above 0; nothing for any other value.
std::optional<int64_t> PositiveParam(const web::Context& c, const std::string& name) {
  // Text that is no number also comes back from PathInt as 0 or less, so "x", "9x" and "-1" all
  // end as nullopt and the callers answer 400.
  const int64_t v = web::PathInt(c, name);
  if (v <= 0) return std::nullopt;
  return v;
}

// Keeps the "items" key a list for the client when the value handed in is null or of another kind.
ojson ArrayOr(ojson v) { return v.is_array() ? std::move(v) : ojson::array(); }

// T needs a ToJSON overload. Starting from array() makes an empty vector go out as [], where a
// default ojson would go out as null.
template <typename T>
ojson Items(const std::vector<T>& records) {
  ojson items = ojson::array();
  for (const T& r : records) items.push_back(ToJSON(r));
  return items;
}

}  // namespace

void Handler::Me(web::Context& c) const {
  // StudentIdentityID ends the request itself with 401 or 403 when the caller is not a student
  // with an identity. The methods here therefore call it first and do not check the role
  // themselves.
  const int64_t sid = middleware::StudentIdentityID(c);
  repository::StudentIdentity s;
  try {
    s = repository::GetStudentIdentity(store, sid);
  } catch (const repository::NotFound&) {
    // The token's identity is gone: a failure of the portal, not a missing record.
    throw web::HttpError(500, "load failed");
  }
  c.JSON(200, ojson{{"role", "student"},
                    {"student_identity_id", s.id},
                    {"display_name", s.name},
                    {"id_card_no_masked", repository::MaskIDCard(s.id_card_no)},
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
  c.JSON(200, ojson{{"items", Items(repository::ListStudentLearningExperiments(store, sid))}});
}

void Handler::LearningExperimentDetail(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> experiment_id = PositiveParam(c, "experimentId");
  if (!experiment_id) return c.Error(400, "invalid experiment id");

  // An experiment that is not assigned to the student ends here as not found, so the media lookup
  // below runs only for one the student may read.
  ojson detail = ToJSON(repository::GetStudentLearningExperimentDetail(store, sid, *experiment_id));

  // The media URLs (null when absent); both keys left out when the experiment itself cannot be
  // read.
  std::optional<experimentmedia::EnrichedExperiment> en;
  // The media are an addition to the detail: whether EnrichByID returns nothing or throws, en ends
  // empty and the detail is still answered with 200.
  try {
    en = media.EnrichByID(*experiment_id);
  } catch (const std::exception& e) {
    log::Error("resolve experiment media", {{"student_identity_id", sid}, {"error", e.what()}});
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
  c.JSON(200, ojson{{"items", Items(repository::ListStudentGrades(store, sid))}});
}

void Handler::GradeDetail(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> submission_id = PositiveParam(c, "submissionId");
  if (!submission_id) return c.Error(400, "invalid submission id");

  const repository::StudentSubmissionDetail record =
      repository::GetStudentSubmissionDetail(store, sid, *submission_id);
  ojson detail = ToJSON(record);
  // Add no key to detail while this reference is in use: an ordered JSON object keeps its members
  // in a vector, and growing it could leave files dangling.
  ojson& files = detail["files"];
  // The same index is used for the record and its JSON, so ToJSON must write one entry per file in
  // the record's order, or an address would land on the wrong file.
  for (size_t i = 0; i < record.files.size(); ++i) {
    // Caught inside the loop, so one file that cannot be signed does not cost the others their
    // addresses.
    try {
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
  // Not required: {} leaves the report empty, and that empty text is then saved over an earlier
  // report. A value that is not text, such as 5, fails the binder.
  b.Text("report", report);
  if (!b.Ok()) return b.Fail();

  // Only the refusal to edit is turned into 400 here. NotFound and failures of the store go on to
  // the router.
  try {
    repository::UpdateStudentSubmissionReport(store, sid, *submission_id, report);
  } catch (const repository::SubmissionNotEditable& e) {
    return c.Error(400, e.what());  // "submission is not editable"
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::ListWrongQuestions(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  const std::string subject = c.Query("subject");
  // "TRUE", "1" or an absent value leaves the mastered questions out.
  const bool include_mastered = c.Query("include_mastered") == "true";

  // Nothing is caught here, so a failure to read or enrich the questions fails the request, unlike
  // the subject list below.
  ojson items = ArrayOr(examwrongbook::EnrichWrongQuestions(
      store, repository::ListStudentWrongQuestions(store, sid, subject, include_mastered),
      &qb_media));

  // Stays null when the list cannot be read, which the client can tell from the list of a book
  // without subjects.
  ojson subjects = nullptr;
  try {
    // Takes neither the subject nor the mastered choice, so narrowing the items to physics still
    // lists chemistry.
    subjects = repository::ListStudentWrongQuestionSubjects(store, sid);
  } catch (const std::exception& e) {
    log::Error("list wrong question subjects", {{"student_identity_id", sid}, {"error", e.what()}});
  }
  c.JSON(200, ojson{{"items", std::move(items)}, {"subjects", std::move(subjects)}});
}

void Handler::GetWrongQuestion(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  // There is no check for a positive ID here: an unreadable one finds no record and is answered
  // 404 rather than 400.
  const int64_t id = web::PathInt(c);

  const repository::WrongQuestion question = repository::GetStudentWrongQuestion(store, sid, id);
  // The enrichment works on lists, so the question goes in as a list of one. empty() is also true
  // for null, and the plain record is sent in either case.
  ojson enriched = examwrongbook::EnrichWrongQuestions(store, {question}, &qb_media);
  c.JSON(200, ojson{{"item", enriched.empty() ? ToJSON(question) : enriched[0]}});
}

void Handler::SetWrongQuestionMastered(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  const int64_t id = web::PathInt(c);
  // A body without the key keeps false, so {} opens the question again.
  bool mastered = false;
  web::Binder b(c);
  b.Bool("mastered", mastered);
  if (!b.Ok()) return b.Fail();

  const repository::WrongQuestion question =
      repository::SetStudentWrongQuestionMastered(store, sid, id, mastered);
  ojson enriched = examwrongbook::EnrichWrongQuestions(store, {question}, &qb_media);
  c.JSON(200, ojson{{"item", enriched.empty() ? ToJSON(question) : enriched[0]}});
}

void Handler::MyLearning(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  std::optional<int64_t> semester_id;
  // Leaving the parameter out passes no semester on, but "semester_id=" is present with an empty
  // value, fails to parse and is answered 400.
  if (std::optional<std::string> raw = c.req().QueryOpt("semester_id")) {
    semester_id = text::ParseInt64(*raw);
    if (!semester_id || *semester_id <= 0) return c.Error(400, "invalid semester_id");
  }
  c.JSON(200, ToJSON(repository::ListStudentSelfLearning(store, sid, semester_id)));
}

void Handler::MyPendingLearning(web::Context& c) const {
  const int64_t sid = middleware::StudentIdentityID(c);
  c.JSON(200, ToJSON(repository::ListStudentPendingLearning(store, sid)));
}

}  // namespace orvella::features::studentportal::pages
