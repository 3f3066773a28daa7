// Grade records, the grade detail of a submission and the grade export of an exam task.
#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/features/grading/grades/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/aigrading/ai_grading.h"
#include "internal/repository/aigrading/ai_grading_json.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/answersheets/session_exam_answer_json.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/gradingreads/grade_detail.h"
#include "internal/repository/gradingreads/grade_records.h"
#include "internal/repository/gradingreads/grading_json.h"
#include "internal/repository/gradingreads/grading_staff.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/roster/step_marker_json.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/submissions/submission_json.h"
#include "internal/services/exams/forms/csv_kit.h"
#include "internal/services/exams/forms/grading_access.h"
#include "internal/services/exams/forms/submission_paper.h"
#include "internal/services/media/mediaserver/seat_views.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/text/text.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/errors.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::grading::grades {

namespace {

using repository::GradeRecord;

// A part of the grade detail read on its own: a failure leaves that part out and is logged.
template <typename F>
auto DetailPart(const char* part, int64_t submission_id, F read)
    -> std::optional<decltype(read())> {
  // The read must return a value, since std::optional<void> does not compile. When the read itself
  // returns an optional, the result is nested: the outer level tells whether the read succeeded,
  // the inner one whether there was anything to read.
  try {
    return read();
  } catch (const std::exception& e) {
    log::Warn("grade detail part failed",
              {{"part", part}, {"submission_id", submission_id}, {"error", pg::ErrorMessage(e)}});
    return std::nullopt;
  }
}

// Presigned downloads of media answers through the upload service.
class AnswerMediaLinks : public examanswer::MediaUploader {
 public:
  // Keeps only a reference, so an instance must not outlive the upload service. GetGradeDetail
  // creates one on the stack for a single EnrichAnswersMedia call.
  explicit AnswerMediaLinks(const upload::Uploads& upload) : upload_(upload) {}
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override {
    return upload_.PresignedGetURL(std::string(bucket), std::string(object_key));
  }

 private:
  const upload::Uploads& upload_;
};

// The order of the calls is the order of the keys in the reply, which the list test compares byte
// for byte. Field writes its key even for an empty text or zero, while Opt, OptNanoTime and
// NonEmpty leave the key out when there is no value.
void WriteGradeRecord(web::JSONWriter& w, const GradeRecord& g) {
  w.BeginObject();
  w.Field("exam_task_name", g.exam_task_name);
  w.Field("subject", g.subject);
  w.Field("exam_site_name", g.exam_site_name);
  w.Field("home_school_name", g.home_school_name);
  w.Field("grade", g.grade);
  w.Field("class_name", g.class_name);
  w.Field("student_name", g.student_name);
  w.Field("paper_subject", g.paper_subject);
  w.Field("paper_name", g.paper_name);
  w.Field("id_card_no", g.id_card_no);
  w.Field("student_no", g.student_no);
  w.Field("seat_no", g.seat_no);
  w.Field("slot_no", g.slot_no);
  w.Opt("total_score", g.total_score);
  // The stored text is already JSON and goes in as a value, not as a quoted string. An empty text
  // is no JSON value, hence the check.
  if (!g.rubric_scores.empty()) w.StoredField("rubric_scores", g.rubric_scores);
  w.NonEmpty("reviewer_name", g.reviewer_name);
  w.OptNanoTime("reviewed_at", g.reviewed_at);
  w.Field("submission_id", g.submission_id);
  w.Field("session_id", g.session_id);
  w.Field("grading_status", g.grading_status);
  w.Opt("ai_score", g.ai_score);
  w.Field("ai_grading_status", g.ai_grading_status);
  w.Opt("score_delta", g.score_delta);
  if (!g.assignment_scores.empty()) {
    w.Key("assignment_scores");
    w.BeginArray();
    for (const auto& x : g.assignment_scores) w.Value(repository::ToJSON(x));
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

// Stands outside the unnamed namespaces because the list test calls it as well as ListGrades.
std::string GradePageJSON(const repository::PageOf<GradeRecord>& page) {
  return web::WriteItemsPage(page.items, page.total, page.page, page.page_size, WriteGradeRecord,
                             768);
}

namespace {

// What a caller without the privileged role sees of a record: only their own assignments, and
// no scores until the record is finalized.
void WithholdForGrader(GradeRecord& g, int64_t viewer) {
  std::vector<repository::GradingAssignment> own;
  for (auto& a : g.assignment_scores) {
    if (a.user_id == viewer) own.push_back(std::move(a));
  }
  // Runs before the finalized check, so even on a finalized record a grader sees no colleague's
  // assignment. For viewer 9 and assignments of users 9 and 12, only the first remains.
  g.assignment_scores = std::move(own);
  if (g.grading_status == repository::kGradingFinalized) return;
  g.total_score.reset();
  g.score_delta.reset();
  g.rubric_scores.clear();
}

// Keeps a missing score apart from a score of zero: unset gives an empty cell, 0 gives "0".
std::string OptNumber(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : std::string();
}

// "2024-05-06 14:03:09" in the server's local time zone.
std::string LocalDateTime(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the local tm; plain localtime would use one static buffer that concurrent
  // exports could overwrite.
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The rubric scores of a record as an object; none when absent or not an object.
web::json RubricObject(const std::string& raw) {
  if (raw.empty()) return web::json::object();
  // With exceptions switched off, broken JSON comes back as a discarded value, which is not an
  // object and so ends as {}. A stored array such as [{"id": "r1", "score": 4}] also ends as {}
  // and adds no columns to the CSV.
  web::json j = web::json::parse(raw, nullptr, false);
  return j.is_object() ? j : web::json::object();
}

// A rubric value in its cell: numbers in their shortest form, texts as they are, true or false;
// anything else as its JSON text; empty for null.
std::string RubricCell(const web::json& v) {
  // Must come before the final dump, which would write the word null. A string likewise needs its
  // own case, because dump would put quotes around it.
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float()) return text::FormatFloat(v.get<double>());
  return v.dump();
}

// The paper items of the grade detail's marking, with their pictures' links; none when the
// paper cannot be read.
std::vector<examanswer::Item> PaperItemsForDetail(repository::Store& store, int64_t bank_id,
                                                  const questionbankmedia::QuestionMedia& media,
                                                  int64_t submission_id) {
  // The DetailPart wrapper turns a failed read into an empty item list, so the caller drops the
  // marking and still answers with the rest of the detail.
  std::optional<repository::QuestionBank> bank = DetailPart(
      "paper", submission_id, [&] { return repository::GetQuestionBank(store, bank_id); });
  std::vector<examanswer::Item> items;
  if (!bank) return items;
  for (auto& it : bank->items) {
    // Title and scoring points are moved out of the bank, which is local and not read again. The
    // links are added to the item already in the vector, so that the returned copy carries them.
    items.push_back(examanswer::MakeItem(it.id, std::move(it.title), it.body_json,
                                         std::move(it.scoring_points)));
    media.EnrichBody(items.back().body);
  }
  return items;
}

}  // namespace

void Handler::ListGrades(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  const bool privileged = examkit::IsGradingManager(me);
  // Two steps limit a grader's view: the user id in this filter narrows the rows, then
  // WithholdForGrader strips fields from the rows that came back. Managers pass 0 and skip the
  // second step. A missing exam_task_id also becomes 0.
  repository::GradeRecordFilter filter{.exam_task_id = web::QueryInt(c, "exam_task_id").value_or(0),
                                       .subject = c.Query("subject"),
                                       .student_name = c.Query("student_name"),
                                       .id_card_no = c.Query("id_card_no"),
                                       .student_no = c.Query("student_no"),
                                       .home_school_name = c.Query("home_school_name"),
                                       .grading_staff_user_id = privileged ? 0 : me.user_id};
  repository::PageOf<GradeRecord> page =
      repository::ListGradeRecordsPaged(store, filter, middleware::Page(c));
  if (!privileged) {
    for (GradeRecord& g : page.items) WithholdForGrader(g, me.user_id);
  }
  web::ReplyJSON(c, 200, GradePageJSON(page));
}

void Handler::GetGradeDetail(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  const bool privileged = examkit::IsGradingManager(me);
  const int64_t id = web::PathInt(c);
  // The submission and its place are read without DetailPart: the access check and everything
  // after it depend on them, so a failure here ends the request.
  repository::Submission sub = repository::GetSubmission(store, id);
  const repository::SubmissionGradingPlace place = repository::GetSubmissionGradingPlace(store, id);
  // A submission outside any exam task has no room group to hold a post in, so only managers can
  // open it.
  if (!privileged && (place.exam_task_id == 0 ||
                      !repository::UserGradesExamGroup(store, place.exam_task_id,
                                                       place.exam_group_id, me.user_id))) {
    throw web::HttpError(403, examkit::kErrNoGradingGroup);
  }

  for (repository::SubmissionFile& f : sub.files) {
    // A failed link leaves this file's play_url as it was; the other files still get theirs.
    if (auto url = DetailPart("play_url", id,
                              [&] { return upload.PresignedGetURL(f.bucket, f.object_key); })) {
      f.play_url = *url;
    }
  }
  const auto markers =
      DetailPart("step_markers", id, [&] { return repository::EnsureStepMarkers(store, id); });
  const auto assignments = DetailPart(
      "assignments", id, [&] { return repository::ListAllGradingAssignments(store, id); });

  std::string role;
  // The role stays empty for a submission without a task. A manager who holds no post is refused
  // by the group lookup; that is expected here and falls back to group 0 rather than failing the
  // request.
  if (place.exam_task_id > 0) {
    int64_t group = 0;
    try {
      group = repository::ResolveGraderGroupID(store, me.user_id, place.exam_task_id);
    } catch (const repository::PermissionDenied&) {
      group = 0;
    }
    role = repository::GetUserExamGradingRole(store, place.exam_task_id, group, me.user_id);
  }
  // An empty stored status counts as "pending", so the assignment filter and the blind rule below
  // judge by the same value.
  const std::string grading_status = sub.grading_status.empty() ? "pending" : sub.grading_status;
  const std::vector<repository::GradingAssignment> visible = repository::FilterAssignmentsForViewer(
      assignments.value_or(std::vector<repository::GradingAssignment>{}), me.user_id, role,
      privileged, grading_status);
  // A primary grader on a pending submission gets false here and true once it is finalized; an
  // arbitrator or chief gets true at either stage.
  const bool sees_scores = privileged || grading_status == repository::kGradingFinalized ||
                           role == "arbitrator" || role == "chief";
  if (!sees_scores) {
    // The fields are cleared on the submission itself, so this must stay ahead of the ToJSON(sub)
    // call that builds the reply.
    sub.score.reset();
    sub.final_score.reset();
    sub.review_comment.clear();
    sub.rubric_scores.clear();
  }

  const auto alerts = DetailPart(
      "alerts", id, [&] { return repository::ListGradingAlertsBySubmission(store, id); });
  const auto ai =
      DetailPart("ai_grading", id, [&] { return repository::GetAIGradingResult(store, id); });
  // A file whose digest failed raises its alert now (once per file and type); the alerts read
  // above show it from the next read on.
  DetailPart("integrity_scan", id,
             [&] { return repository::ScanSubmissionIntegrity(store, {id}); });
  const auto session =
      DetailPart("session", id, [&] { return repository::GetSession(store, sub.session_id); });

  web::ojson reply = web::ojson::object();
  reply["submission"] = repository::ToJSON(sub);
  web::ojson marker_list = web::ojson::array();
  // A failed read of markers, assignments or alerts shows as an empty list, so those keys are
  // present in every reply. The ai_grading, runtime_mode, live_previews, exam_answer and
  // exam_grade keys are left out instead when there is nothing to show.
  for (const auto& m : markers.value_or(std::vector<repository::StepMarker>{})) {
    marker_list.push_back(repository::ToJSON(m));
  }
  reply["step_markers"] = std::move(marker_list);
  web::ojson assignment_list = web::ojson::array();
  for (const auto& a : visible) assignment_list.push_back(repository::ToJSON(a));
  reply["assignments"] = std::move(assignment_list);
  const std::vector<repository::GradingAlert> alert_rows =
      alerts.value_or(std::vector<repository::GradingAlert>{});
  // Counts just the open alerts, so it can be smaller than the length of the alerts list.
  reply["alert_count"] = repository::CountOpenGradingAlerts(alert_rows);
  web::ojson alert_list = web::ojson::array();
  for (const auto& a : alert_rows) alert_list.push_back(repository::ToJSON(a));
  reply["alerts"] = std::move(alert_list);
  reply["blind_mode"] = !sees_scores;
  reply["my_grading_role"] = role;
  // The first test is for a failed read, the second for a submission without an AI result.
  if (ai && *ai) reply["ai_grading"] = repository::ToJSON(**ai);
  if (session) reply["runtime_mode"] = session->runtime_mode;

  // Previews belong to a seat in live grading. The seat_id test also guards the dereference inside
  // the lambda.
  if (place.grading_mode == repository::kGradingModeLive && place.seat_id) {
    if (auto previews = DetailPart("live_previews", id, [&] {
          return streams.SeatPreviewURLs(sub.session_id, *place.seat_id);
        })) {
      web::ojson list = web::ojson::array();
      for (const auto& p : *previews) list.push_back(media::ToJSON(p));
      reply["live_previews"] = std::move(list);
    }
  }

  // The answer sheet of the seat, marked against its paper.
  const std::optional<repository::SessionExamAnswer> sheet =
      examkit::SubmissionSheet(store, sub, place);
  if (sheet) reply["exam_answer"] = repository::ToJSON(*sheet);
  // The paper is looked up with the sheet when there is one and with a null pointer otherwise, so
  // a paper can be found even without a sheet.
  if (const std::optional<int64_t> paper =
          examkit::SubmissionPaper(store, sub, sheet ? &*sheet : nullptr)) {
    const std::vector<examanswer::Item> items =
        PaperItemsForDetail(store, *paper, question_media, id);
    if (!items.empty()) {
      examanswer::Answers answers;
      // Without a sheet the answers stay empty, and the paper is still marked against them, so
      // exam_grade appears with its items.
      if (sheet) {
        AnswerMediaLinks links(upload);
        answers =
            examanswer::EnrichAnswersMedia(&links, examanswer::ParseAnswers(sheet->answers_json));
      }
      reply["exam_grade"] = examanswer::ToJSON(examanswer::GradeSheet(items, answers));
    }
  }
  c.JSON(200, reply);
}

void Handler::ExportGradesCSV(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  const bool privileged = examkit::IsGradingManager(me);
  const int64_t task_id = web::PathInt(c);
  // The lookup is made only for its exception: a grader without a post in this task gets 403
  // instead of an empty file. The rows themselves are narrowed by the user id in the filter below.
  if (!privileged) {
    try {
      repository::ResolveGraderGroupID(store, me.user_id, task_id);
    } catch (const repository::PermissionDenied&) {
      throw web::HttpError(403, examkit::kErrNoGradingGroup);
    }
  }
  repository::PageOf<GradeRecord> records =
      repository::ListGradeRecordsPaged(store,
                                        {.exam_task_id = task_id,
                                         .subject = c.Query("subject"),
                                         .home_school_name = c.Query("home_school_name"),
                                         .grading_staff_user_id = privileged ? 0 : me.user_id},
                                        {});

  // Rubric columns are the union of the keys in all records, in order of first appearance. Records
  // with {a, b} and then {b, c} give a, b, c. The set detects repeats, while the vector keeps the
  // order.
  std::vector<std::string> rubric_keys;
  std::set<std::string> seen;
  for (const GradeRecord& g : records.items) {
    // The object needs a name of its own because items() only refers to it; calling items() on the
    // temporary would leave the loop reading a destroyed value.
    const web::json rubric = RubricObject(g.rubric_scores);
    for (const auto& item : rubric.items()) {
      if (seen.insert(item.key()).second) rubric_keys.push_back(item.key());
    }
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {
      "exam_task_name", "subject",           "exam_site_name", "home_school_name", "grade",
      "class_name",     "student_name",      "paper_subject",  "paper_name",       "id_card_no",
      "student_no",     "seat_no",           "slot_no",        "total_score",      "ai_score",
      "score_delta",    "ai_grading_status", "reviewer_name",  "reviewed_at",      "grading_status",
      "submission_id"};
  // The prefix keeps a rubric key such as "subject" from colliding with the fixed column of that
  // name.
  for (const std::string& k : rubric_keys) header.push_back("rubric_" + k);
  // Finds the text columns by name, so it has to run before the header is moved into rows on the
  // next statement.
  const csv::TextColumns text = csv::ColumnsNamed(header, {"id_card_no", "student_no", "seat_no"});
  rows.push_back(std::move(header));
  for (const GradeRecord& g : records.items) {
    const bool withheld = !privileged && g.grading_status != repository::kGradingFinalized;
    // The values follow the header's fixed columns one for one. A column added or moved in one
    // list must change in the other too, or the cells after it shift under the wrong names.
    std::vector<std::string> row = {g.exam_task_name,
                                    g.subject,
                                    g.exam_site_name,
                                    g.home_school_name,
                                    g.grade,
                                    g.class_name,
                                    g.student_name,
                                    g.paper_subject,
                                    g.paper_name,
                                    g.id_card_no,
                                    g.student_no,
                                    g.seat_no,
                                    std::to_string(g.slot_no),
                                    withheld ? "" : OptNumber(g.total_score),
                                    OptNumber(g.ai_score),
                                    withheld ? "" : OptNumber(g.score_delta),
                                    g.ai_grading_status,
                                    g.reviewer_name,
                                    g.reviewed_at ? LocalDateTime(*g.reviewed_at) : "",
                                    g.grading_status,
                                    std::to_string(g.submission_id)};
    // A withheld record uses an empty object, so every rubric lookup misses and gives a blank
    // cell. The row keeps its full width and stays aligned with the header.
    const web::json rubric = withheld ? web::json::object() : RubricObject(g.rubric_scores);
    for (const std::string& k : rubric_keys) {
      auto it = rubric.find(k);
      row.push_back(it == rubric.end() ? "" : RubricCell(*it));
    }
    rows.push_back(std::move(row));
  }
  examkit::SendCSV(c, "grades_task_" + std::to_string(task_id) + ".csv", rows, text);
}

}  // namespace orvella::features::grading::grades
