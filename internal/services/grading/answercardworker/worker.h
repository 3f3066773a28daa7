// The answer-card recognition worker and its enqueuer. The upload endpoints queue a job for a seat
// when a terminal uploads an answer card or finishes its submission (Enqueuer, bound as the
// server's grading::AnswerCardQueue when recognition is on); the worker takes up to two jobs a
// tick, one after the other, asks the recognition service about each photo and stores the
// recognised questions, the answers filled into the seat's sheet where the candidate left them
// open, and the objective score of the merged sheet.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/repository/omranswer/omr_answer.h"
#include "internal/runtime/config/config.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/services/grading/queues/grading.h"

namespace orvella::upload {
class Uploads;
}
namespace orvella::examwrongbook {
class WrongBook;
}

namespace orvella::omranswerworker {

// The settings as enqueueing reads them.
struct ConfigAdapter {
  config::OmrConfig cfg;
  // `enabled` and a base URL.
  bool Enabled() const { return cfg.enabled && !cfg.base_url.empty(); }
  const std::string& BaseURL() const { return cfg.base_url; }
  // max_retries, 3 when not above 0.
  int MaxRetries() const { return cfg.max_retries > 0 ? static_cast<int>(cfg.max_retries) : 3; }
};

// Queues recognition jobs for the upload endpoints; every failure and skip ends silently.
class Enqueuer : public grading::AnswerCardQueue {
 public:
  Enqueuer(repository::Store& store, config::OmrConfig cfg) : store_(store), cfg_{std::move(cfg)} {}
  // An upload task of file role "answer_card": a job for its terminal's seat, replacing the
  // seat's unfinished ones.
  void TryEnqueueAfterAnswerCardUpload(std::string_view upload_id) override;
  // The submission's latest answer card, unless the seat already has a pending, processing or
  // done job.
  void TryEnqueueOnFinishSubmission(int64_t session_id, std::string_view device_id,
                                    int64_t submission_id) override;

 private:
  repository::Store& store_;
  const ConfigAdapter cfg_;
};

// The bucket of terminal uploads, answer-card photos included.
inline constexpr char kAnswerCardBucket[] = "videos";

struct Worker {
  repository::Store& store;
  // Download links of the photos, which the service fetches itself.
  const upload::Uploads& presigner;
  // A submitted sheet's wrong questions, recorded after its recognition.
  examwrongbook::WrongBook& wrong_book;
  config::OmrConfig cfg;

  // One run: jobs whose run was lost (processing for longer than StaleAfter) count one failed
  // attempt; then up to two due jobs are claimed and processed one after the other. Returns how
  // many jobs were claimed. Never throws.
  int Tick() const;
  // One claimed job: recognised, merged, marked and saved, or one failed attempt recorded.
  void Process(const repository::OmrAnswerJob& job) const;
  // How long a claimed job may stay "processing": both jobs of a tick at the request time limit,
  // and a minute more.
  std::chrono::seconds StaleAfter() const;
};

// The request time limit of one recognition: request_timeout_sec, 90 s when not above 0.
std::chrono::seconds RequestTimeout(const config::OmrConfig& cfg);

// Starts the worker on the clock (an interval of 0 or less is 10 s); null without starting
// anything when recognition is off or has no base URL.
std::unique_ptr<jobticker::Ticker> Start(const Worker& worker, jobticker::Clock& clock,
                                         std::chrono::seconds interval);

}  // namespace orvella::omranswerworker
