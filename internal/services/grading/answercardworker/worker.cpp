/*
 * Reads scanned answer cards for exam seats: queued jobs go to a recognition service, and the
 * answers it finds fill the gaps in the seat's sheet and are scored. The Enqueuer is the entry,
 * queueing a job when a card is uploaded or a submission is finished. A tick first puts lost jobs
 * back, then claims up to two and runs them one after the other. In a job, a failed step surfaces
 * as StepFailed and ends in one handler that marks the job failed. The wrong book is updated only
 * after the results are saved.
 */
#include "internal/services/grading/answercardworker/worker.h"

#include <map>
#include <optional>
#include <set>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/submissions/submission.h"
#include "internal/repository/submissions/upload_task.h"
#include "internal/services/exams/paper/delivered.h"
#include "internal/services/exams/wrongbook/wrong_book.h"
#include "internal/services/grading/answercards/merge.h"
#include "internal/services/media/uploads/service.h"
#include "pkg/examanswer/examanswer.h"
#include "pkg/omranswer/client.h"
#include "pkg/questionbankmedia/body.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::omranswerworker {
namespace {

using nlohmann::json;

// A failed step of one job: its text becomes the job's error message.
class StepFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one step; any failure becomes StepFailed with the failure's text.
template <class F>
auto Step(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const StepFailed&) {
    // Already carries its final text, so it passes unchanged and is not worded a second time.
    throw;
  } catch (const std::exception& e) {
    throw StepFailed(pg::ErrorMessage(e));
  }
}

// Question types that answer-sheet marking never counts toward an objective score.
bool Subjective(const std::string& type) {
  return type == questionbankmedia::kEssay || type == questionbankmedia::kSubjective ||
         type == questionbankmedia::kDrawing || type == questionbankmedia::kDiscourse;
}

std::vector<examanswer::Item> MarkingItems(const std::vector<repository::QuestionBankItem>& items) {
  std::vector<examanswer::Item> out;
  out.reserve(items.size());
  for (const repository::QuestionBankItem& it : items) {
    out.push_back(examanswer::MakeItem(it.id, it.title, it.body_json, it.scoring_points));
  }
  return out;
}

// A seat without a sheet is an expected case and becomes nullopt, which lets the job go on with
// the bank's own items; other errors still propagate.
std::optional<repository::SessionExamAnswer> SeatSheet(repository::Store& store, int64_t session,
                                                       int64_t seat) {
  try {
    return repository::GetSessionExamAnswerBySeat(store, session, seat);
  } catch (const repository::ExamAnswerNotFound&) {
    return std::nullopt;
  }
}

// An empty skip reason is the go-ahead; both enqueue paths rely on it before they queue anything.
bool Qualifies(const repository::OmrEnqueueContext& ctx) { return ctx.skip_reason.empty(); }

}  // namespace

std::chrono::seconds RequestTimeout(const config::OmrConfig& cfg) {
  return std::chrono::seconds(cfg.request_timeout_sec > 0 ? cfg.request_timeout_sec : 90);
}

// A tick claims two jobs at once and runs them in turn, so the second may wait a full request
// timeout before its own request starts. Two timeouts plus a minute for the other steps cover
// that: with the default of 90 seconds, 240. A larger batch in Tick needs a larger allowance here.
std::chrono::seconds Worker::StaleAfter() const {
  return 2 * RequestTimeout(cfg) + std::chrono::seconds(60);
}

int Worker::Tick() const {
  try {
    // Has its own try, so a failure to requeue is logged and new jobs are still claimed.
    const int lost = repository::RequeueStaleOmrAnswerJobs(store, StaleAfter());
    if (lost > 0) log::Warn("omr answer jobs timed out", {{"count", lost}});
  } catch (const std::exception& e) {
    log::Warn("omr answer requeue failed", {{"error", pg::ErrorMessage(e)}});
  }
  std::vector<repository::OmrAnswerJob> jobs;
  try {
    jobs = repository::ClaimPendingOmrAnswerJobs(store, 2);
  } catch (const std::exception& e) {
    repository::SkipStep("claim omr answer jobs", e);
    return 0;
  }
  for (const repository::OmrAnswerJob& job : jobs) Process(job);
  return static_cast<int>(jobs.size());
}

void Worker::Process(const repository::OmrAnswerJob& job) const {
  repository::OmrJobOutcome outcome;
  try {
    // The address stored with the job wins over the current configuration, so a queued job keeps
    // its service when the setting changes.
    const std::string base_url = job.algo_base_url.empty() ? cfg.base_url : job.algo_base_url;
    const omranswer::Client client(base_url, RequestTimeout(cfg));
    const repository::QuestionBankOmrSettings settings =
        Step([&] { return repository::GetQuestionBankOmrSettings(store, job.question_bank_id); });
    // Parsing without exceptions turns bad text into a discarded value. That, like anything else
    // that is not an object, is sent as a null layout instead of failing the job.
    json layout = json::parse(settings.omr_layout_json, nullptr, false);
    if (!layout.is_object()) layout = nullptr;
    const std::string link =
        Step([&] { return presigner.PresignedGetURL(kAnswerCardBucket, job.answer_card_key); });
    repository::QuestionBank paper =
        Step([&] { return repository::GetQuestionBank(store, job.question_bank_id); });
    const std::optional<repository::SessionExamAnswer> sheet =
        Step([&] { return SeatSheet(store, job.session_id, job.seat_id); });
    std::vector<repository::QuestionBankItem> items;
    // The items delivered to this seat come first, so that letters map to the options the
    // candidate was given. The bank's items serve when there is no sheet or its delivered list is
    // empty.
    if (sheet) items = exampaper::ParseDeliveredItems(sheet->delivered_items_json);
    if (items.empty()) items = std::move(paper.items);

    const double threshold = cfg.confidence_threshold > 0 ? cfg.confidence_threshold : 0.85;
    const omranswer::RecognizeResponse reply = Step([&] {
      return client.Recognize(link, layout, omranswer::BuildOptionMap(items), threshold);
    });
    if (!reply.ok || !reply.sheet_valid) {
      throw StepFailed(reply.error.empty() ? "sheet invalid" : reply.error);
    }
    // Applies only when a minimum is configured and the service reports that it aligned the
    // picture; a score equal to the minimum passes.
    if (cfg.align_min_score > 0 && reply.align.applied && reply.align.score < cfg.align_min_score) {
      throw StepFailed("align quality too low");
    }

    std::map<std::string, std::optional<json>> recognised;
    std::set<std::string> review;
    bool needs_review = false;
    for (const omranswer::QuestionResult& q : reply.questions) {
      // A result without a kind is treated as a bubble.
      const std::string kind = q.recognition_kind.empty() ? "bubble" : q.recognition_kind;
      const std::optional<json> answer = omranswer::ParseDetectedAnswer(q.detected_answer);
      repository::OmrAnswerResult row{.job_id = job.id,
                                      .session_id = job.session_id,
                                      .seat_id = job.seat_id,
                                      .question_key = q.question_key,
                                      .confidence = static_cast<float>(q.confidence),
                                      .needs_review = q.needs_review};
      if (kind == "bubble") {
        // An answer that could not be parsed is kept as an unset entry: it is written as null to
        // the recognised answers below, while the merge skips it.
        recognised[q.question_key] = answer;
        row.detected_answer = q.detected_answer;
      } else {
        // Other kinds never enter `recognised`, so they reach neither the sheet nor the score.
        // They are stored with their kind and payload, and always flagged for review.
        row.detected_answer =
            json{{"recognition_kind", kind}, {"payload", answer.value_or(json())}}.dump();
        row.needs_review = true;
      }
      if (row.needs_review) {
        needs_review = true;
        // Only bubble keys go in here. For another kind, an answer already on the sheet came from
        // elsewhere and may still score.
        if (kind == "bubble") review.insert(q.question_key);
      }
      outcome.results.push_back(std::move(row));
    }
    json written = json::object();
    for (const auto& [key, answer] : recognised) written[key] = answer.value_or(json());
    outcome.omr_answers_json = written.dump();
    // Fill-only, so what the candidate answered on the terminal stays. Without a sheet the merge
    // starts from nothing.
    outcome.merged_answers_json =
        omranswer::MergeAnswers(sheet ? sheet->answers_json : "", recognised, true);
    // Marks the merged sheet, so terminal answers count along with those read from the card.
    const examanswer::GradedSheet graded = examanswer::GradeSheet(
        MarkingItems(items), examanswer::ParseAnswers(outcome.merged_answers_json));
    for (const examanswer::GradedQuestion& q : graded.questions) {
      // One point for each correct question, with an undecided result counting as not correct. Of
      // three correct questions, one an essay and one a bubble under review, the score is 1.
      if (q.correct.value_or(false) && !Subjective(q.type) && !review.contains(q.key)) {
        ++outcome.objective_score;
      }
    }
    outcome.status = needs_review ? repository::kOmrNeedsReview : repository::kOmrDone;
    // False means the job no longer holds its claim to the result, so it ends here: neither marked
    // failed nor passed on to the wrong book.
    if (!Step([&] { return repository::SaveOmrJobResults(store, job, outcome); })) {
      log::Info("omr answer superseded", {{"job_id", job.id}});
      return;
    }
  } catch (const StepFailed& e) {
    try {
      repository::MarkOmrJobFailed(store, job, e.what());
    } catch (const std::exception& mark) {
      log::Warn("omr answer mark failed", {{"job_id", job.id}, {"error", pg::ErrorMessage(mark)}});
    }
    return;
  }
  // The results are stored by now, so a failure from here on is only logged and does not undo the
  // job. The sheet is read again because the earlier copy predates the save.
  try {
    const std::optional<repository::SessionExamAnswer> sheet =
        SeatSheet(store, job.session_id, job.seat_id);
    // A sheet not yet submitted can still change, so it is kept out of the wrong book.
    if (sheet && sheet->status == repository::kExamAnswerSubmitted) {
      wrong_book.RecordFromSubmittedAnswer(*sheet, sheet->seat_no, std::nullopt);
    }
  } catch (const std::exception& e) {
    log::Warn("omr wrong book failed", {{"job_id", job.id}, {"error", pg::ErrorMessage(e)}});
  }
  log::Info("omr answer completed",
            {{"job_id", job.id}, {"score", outcome.objective_score}, {"status", outcome.status}});
}

void Enqueuer::TryEnqueueAfterAnswerCardUpload(std::string_view upload_id) {
  if (!cfg_.Enabled()) return;
  try {
    const repository::UploadTask task = repository::GetUploadTask(store_, upload_id);
    if (task.file_role != "answer_card") return;
    // A card may be uploaded before the submission exists, so it is created here if need be.
    const repository::Submission sub =
        repository::GetOrCreateSubmission(store_, task.session_id, task.device_id);
    const repository::OmrEnqueueContext ctx = repository::ResolveOmrEnqueueContext(
        store_, task.session_id, task.device_id, sub.id, task.object_key);
    if (!Qualifies(ctx)) return;
    repository::EnqueueOmrAnswerJob(store_, ctx, task.object_key, cfg_.BaseURL(),
                                    cfg_.MaxRetries());
  } catch (const std::exception& e) {
    log::Warn("omr answer job not queued",
              {{"upload_id", std::string(upload_id)}, {"error", std::string(e.what())}});
    // enqueueing never fails the terminal's request
  }
}

void Enqueuer::TryEnqueueOnFinishSubmission(int64_t session_id, std::string_view device_id,
                                            int64_t submission_id) {
  if (!cfg_.Enabled()) return;
  try {
    const std::optional<std::string> key =
        repository::LatestSubmissionFileKey(store_, submission_id, "answer_card");
    // No card was uploaded, so there is nothing to recognise.
    if (!key) return;
    const repository::OmrEnqueueContext ctx =
        repository::ResolveOmrEnqueueContext(store_, session_id, device_id, submission_id, *key);
    if (!Qualifies(ctx)) return;
    // The card's upload may already have queued a job for this seat, and finishing must not add a
    // second. The upload path has no such check, as each upload brings a new picture.
    if (repository::HasActiveOmrAnswerJob(store_, ctx.session_id, ctx.seat_id)) return;
    repository::EnqueueOmrAnswerJob(store_, ctx, *key, cfg_.BaseURL(), cfg_.MaxRetries());
  } catch (const std::exception& e) {
    log::Warn("omr answer job not queued",
              {{"session_id", session_id}, {"error", std::string(e.what())}});
    // enqueueing never fails the terminal's request
  }
}

std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::seconds interval) {
  if (!worker.cfg.enabled || worker.cfg.base_url.empty()) return nullptr;
  if (interval.count() <= 0) interval = std::chrono::seconds(10);
  // The lambda captures the worker by value, so the ticker keeps its own copy and does not rely on
  // the caller's object.
  return std::make_unique<jobticker::Ticker>("answer cards", clock,
                                             jobticker::Schedule{.interval = interval},
                                             [worker] { worker.Tick(); });
}

}  // namespace orvella::omranswerworker
