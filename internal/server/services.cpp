/*
 * Wires the long-lived services together in one constructor initialiser list, handing the store,
 * the storage clients, parts of the configuration and earlier services on to later ones. Chains
 * run through it: the media gateway feeds the streams, the streams feed the push notifier, and
 * push, streams, recorder and node sync all feed the exam timer. Two file-local helpers pick the
 * AI scoring and answer-card queues by configuration, so code that uses them sees one interface
 * whether the feature is on or off.
 */
#include "internal/server/services.h"

#include "internal/runtime/config/config.h"
#include "internal/runtime/storage/clients.h"
#include "internal/services/grading/aiscoring/worker.h"
#include "internal/services/grading/answercardworker/worker.h"
#include "internal/services/terminals/sessionpayload/seat_login.h"

namespace orvella::server {
namespace {

// The caller owns the result and binds the public ai_grading reference to it, so both paths must
// return an object, never null.
std::unique_ptr<grading::AIGradingQueue> ChooseAIGrading(const config::Config& cfg,
                                                         repository::Store& store) {
  if (cfg.ai_grading.enabled) {
    return std::make_unique<aigradingworker::ConfigAdapter>(store, cfg.ai_grading);
  }
  // Stands in when scoring is switched off, so handlers need no check of the switch before they
  // use the queue.
  return std::make_unique<grading::UnavailableAIGrading>();
}

std::unique_ptr<grading::AnswerCardQueue> ChooseAnswerCards(const config::Config& cfg,
                                                            repository::Store& store) {
  // Only the omr switch is read, independently of AI scoring: either queue can be real while the
  // other is its Unavailable form.
  if (cfg.omr.enabled) return std::make_unique<omranswerworker::Enqueuer>(store, cfg.omr);
  return std::make_unique<grading::UnavailableAnswerCards>();
}

}  // namespace

// C++ builds members in the header's declaration order whatever the order of this list, so a new
// service must be declared after those it takes. push_hub is not listed but is default-built
// before push, which receives it. The two private queues are declared ahead of ai_grading and
// answer_cards because those references are bound by dereferencing them. Destruction runs in
// reverse, so exam_timer goes before the hand_ins its records were given.
Services::Services(const config::Config& cfg, repository::Store& store, storage::Clients& clients,
                   const std::function<std::string(const std::string&)>& public_url,
                   jobticker::Clock& exam_timer_clock)
    : online(clients.redis(), std::chrono::seconds(60)),
      media_gateway(cfg.media.go2rtc_api, cfg.media.go2rtc_public, cfg.media.enabled),
      streams(media_gateway, store, cfg.media.terminal_stream),
      push(push_hub, store, streams),
      upload_records(store, online),
      upload(clients.minio(), upload_records, public_url, cfg.upload.max_concurrent,
             cfg.upload.global_max_concurrent, cfg.upload.priority_roles,
             upload::DeriveFFprobePath(cfg.media.recording.ffmpeg_path)),
      // The recorder reads the streams under the orchestrator's names.
      recorder(store, clients.minio(), cfg.media.terminal_stream.AlwaysOn(), cfg.media.recording),
      experiment_media(clients.minio(), store, public_url),
      lesson_plan_media(clients.minio(), store, experiment_media, public_url),
      question_media(clients.minio(), public_url),
      dispatch_media(clients.minio(), store, public_url),
      lesson_media(clients.minio(), store, public_url),
      science_media(clients.minio(), store, public_url),
      exam_papers(store),
      pool_draw(store),
      staff_login_guard(ratelimit::kStaffLoginLimits),
      teacher_check(store),
      face_verify(cfg.face.base_url),
      seat_login_limit(terminalkit::kSeatLoginFailuresPerTerminal,
                       terminalkit::kSeatLoginFailureWindow),
      gov_publications(store),
      node_sync(cfg, store, clients.minio(), online, gov_publications),
      ops_refresh(node_sync, std::chrono::seconds(10)),
      exam_task_publications(store),
      jurisdiction_trees(cfg.mode, store, node_sync),
      wrong_book(store),
      hand_ins(store, wrong_book, exam_timer_clock),
      exam_timer(std::make_unique<examtimer::StoreRecords>(store, hand_ins), exam_timer_clock,
                 examtimer::AutoEndServices{
                     .push = push, .media = streams, .recorder = recorder, .sync = node_sync},
                 std::chrono::seconds(cfg.exam.timer_sweep_sec)),
      learning(store),
      ai_grading_queue_(ChooseAIGrading(cfg, store)),
      answer_card_queue_(ChooseAnswerCards(cfg, store)),
      ai_grading(*ai_grading_queue_),
      answer_cards(*answer_card_queue_),
      live_grading(store),
      candidate_photos(clients.minio(), public_url),
      session_payload{.store = store,
                      .exp_media = experiment_media,
                      .plan_media = lesson_plan_media,
                      .media = streams,
                      .cfg = cfg,
                      .qb_media = question_media,
                      .candidate_media = candidate_photos,
                      .exam_timer = exam_timer,
                      .exam_papers = exam_papers,
                      .pool_draw = pool_draw},
      learning_lrs(store, cfg.auth.jwt_secret),
      learning_pull(store, cfg.auth.jwt_secret, cfg.sync.allow_loopback_callbacks),
      nl_query(store, cfg),
      content_packs(store, clients.minio()) {}

}  // namespace orvella::server
