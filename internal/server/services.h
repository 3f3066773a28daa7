// The services the composition root builds once and hands to the handlers as references. The
// record is complete by construction: every member is built by the constructor (services.cpp),
// in declaration order, from the composition root's inputs and references to the members before
// it, so a service left out, or built before one it needs, does not compile.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/middleware/teacher_check.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/ratelimit/login_guard.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "internal/services/ai/nlquery/service.h"
#include "internal/services/curriculum/contentpack/service.h"
#include "internal/services/exams/candidatephotos/candidatemedia.h"
#include "internal/services/exams/handin/hand_ins.h"
#include "internal/services/exams/paper/papers.h"
#include "internal/services/exams/timer/auto_end.h"
#include "internal/services/exams/wrongbook/record.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/gov/govsync/govsync.h"
#include "internal/services/grading/queues/grading.h"
#include "internal/services/learning/evidence/learning.h"
#include "internal/services/learning/pull/pull.h"
#include "internal/services/learning/xapi/lrs.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/lessons/sessionfiles/service.h"
#include "internal/services/media/filedispatch/service.h"
#include "internal/services/media/mediaserver/gateway.h"
#include "internal/services/media/mediaserver/orchestrator.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/hub.h"
#include "internal/services/media/push/notifier.h"
#include "internal/services/media/recorder/recorder.h"
#include "internal/services/media/uploads/service.h"
#include "internal/services/media/uploads/store_records.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "internal/services/science/coursewaremedia/service.h"
#include "internal/services/sync/nodesync/exam_task_publications.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/upper_calls.h"
#include "internal/services/terminals/sessionpayload/session_payload.h"
#include "internal/services/upper/jurisdiction/jurisdiction.h"
#include "pkg/faceverify/faceverify.h"

namespace orvella::config {
struct Config;
}
namespace orvella::storage {
class Clients;
}

namespace orvella::server {

class Services {
 public:
  // Builds every service. `public_url` puts the object store's public host into presigned
  // addresses; `exam_timer_clock` runs the exam timers and must outlive the services (and be
  // shut down before they go).
  Services(const config::Config& cfg, repository::Store& store, storage::Clients& clients,
           const std::function<std::string(const std::string&)>& public_url,
           jobticker::Clock& exam_timer_clock);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Terminal presence (60 seconds after each mark).
  online::Tracker online;
  // The media server's client and the stream service over it.
  media::Gateway media_gateway;
  media::Orchestrator streams;
  // The terminals' push channel: the open connections and the push interface over them.
  push::Hub push_hub;
  push::Notifier push;
  // Terminal uploads and their records; recordings of camera streams.
  upload::StoreRecords upload_records;
  upload::Service upload;
  recorder::Recorder recorder;
  // Media of experiments, lesson plans, question items, dispatched files and session folders.
  experimentmedia::Service experiment_media;
  lessonplanmedia::Service lesson_plan_media;
  questionbankmedia::Service question_media;
  filedispatchmedia::Service dispatch_media;
  lessonmedia::Service lesson_media;
  // Pictures and videos of teachers' science coursewares.
  sciencemedia::Service science_media;
  // The papers of exam seats and the pool draws of pool-random papers.
  exampaper::StorePaperResolver exam_papers;
  exampaper::StorePoolDraw pool_draw;
  // Staff passwords' wrong-attempt windows: the staff login and the local API's child removal.
  ratelimit::LoginGuard staff_login_guard;
  // Teacher credentials typed in at terminals, with their wrong-attempt windows.
  middleware::TeacherCheck teacher_check;
  // The face verification service's client (config section face), and the window of failed
  // seat logins and face attempts per terminal.
  faceverify::Client face_verify;
  ratelimit::WindowLimiter seat_login_limit;
  // Oversight publications pulled from the upper node, kept by the oversight store.
  govsync::StoredPublications gov_publications;
  // Node synchronisation: settings, registration, pushes, pulls, cascade and uploads; also the
  // reports to the upper node of the lessons, exams and terminals.
  nodesync::Service node_sync;
  // The coalesced refresh of this node's summary upward that children's pushes ask for, and the
  // exam-task publications to children.
  nodesync::OpsRefresh ops_refresh;
  nodesync::StoreExamTaskPublications exam_task_publications;
  // The jurisdiction tree the upper node's staff see (the cloud's structure when it answers).
  jurisdiction::Trees jurisdiction_trees;
  // The wrong-question books that handed-in answer sheets are recorded into.
  examwrongbook::StoreWrongBook wrong_book;
  // The exam day's own hand-ins (a seat's forced hand-in, the work of every ended exam) and the
  // recording of every handed-in sheet; an ended exam's sheets are recorded on the exam timers'
  // clock.
  examhandin::StoreHandIns hand_ins;
  // The one exam timer service (its sweep starts with it), shared by the lesson handler, the
  // terminal handler, the exam controls and the exam auto-start worker.
  examtimer::AutoEnd exam_timer;
  // The learning write-back.
  learning::StoreRecorder learning;

 private:
  // AI scoring and answer-card recognition as the configuration switches them: the workers'
  // queues when on, their Unavailable forms when off.
  const std::unique_ptr<grading::AIGradingQueue> ai_grading_queue_;
  const std::unique_ptr<grading::AnswerCardQueue> answer_card_queue_;

 public:
  grading::AIGradingQueue& ai_grading;
  grading::AnswerCardQueue& answer_cards;
  grading::StoreLiveGrading live_grading;
  candidatemedia::Service candidate_photos;
  // The active-session payload the terminals' heartbeat and current session hand out.
  terminalkit::SessionPayload session_payload;
  // The learning record store link (settings, xAPI export, push, queued pushes).
  learninglrs::Service learning_lrs;
  // The pull of a child's learning dashboard, its probe and its token repair.
  learningpull::Service learning_pull;
  // The natural-language question service (nl_query), shared by every question.
  nlquery::Service nl_query;
  // The site content packs: exports and imports as jobs of their own.
  contentpack::Service content_packs;
};

}  // namespace orvella::server
