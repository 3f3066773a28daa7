// The services the composition root builds once and hands to the handlers as references. Each
// holder is set in server.cpp before the routes are registered; RequireServicesSet refuses to
// start with one left empty.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/candidatemedia/candidatemedia.h"
#include "internal/exampaper/papers.h"
#include "internal/examtimer/examtimer.h"
#include "internal/experimentmedia/service.h"
#include "internal/examwrongbook/wrong_book.h"
#include "internal/filedispatchmedia/service.h"
#include "internal/grading/grading.h"
#include "internal/learning/learning.h"
#include "internal/learninglrs/lrs.h"
#include "internal/lessonmedia/service.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/media/gateway.h"
#include "internal/media/orchestrator.h"
#include "internal/middleware/teacher_check.h"
#include "internal/nodesync/reports.h"
#include "internal/nodesync/service.h"
#include "internal/online/online.h"
#include "internal/push/hub.h"
#include "internal/push/notifier.h"
#include "internal/questionbankmedia/service.h"
#include "internal/ratelimit/ratelimit.h"
#include "internal/sciencemedia/service.h"
#include "internal/recorder/recorder.h"
#include "internal/studentauthhandler/adapters.h"
#include "internal/upload/service.h"
#include "internal/upload/store_records.h"
#include "pkg/faceverify/faceverify.h"

namespace orvella::server {

struct Services {
  // Terminal presence (60 seconds after each mark).
  std::unique_ptr<online::Tracker> online;
  // The media server's client and the stream service over it.
  std::unique_ptr<media::Gateway> media_gateway;
  std::unique_ptr<media::Orchestrator> streams;
  // The terminals' push channel: the open connections and the push interface over them.
  std::unique_ptr<push::Hub> push_hub;
  std::unique_ptr<push::Notifier> push;
  // Terminal uploads and their records; recordings of camera streams.
  std::unique_ptr<upload::StoreRecords> upload_records;
  std::unique_ptr<upload::Service> upload;
  std::unique_ptr<recorder::Recorder> recorder;
  // Media of experiments, lesson plans, question items, dispatched files and session folders.
  std::unique_ptr<experimentmedia::Service> experiment_media;
  std::unique_ptr<lessonplanmedia::Service> lesson_plan_media;
  std::unique_ptr<questionbankmedia::Service> question_media;
  std::unique_ptr<filedispatchmedia::Service> dispatch_media;
  std::unique_ptr<lessonmedia::Service> lesson_media;
  // Pictures and videos of teachers' science coursewares.
  std::unique_ptr<sciencemedia::Service> science_media;
  // The papers of exam seats and the pool draws of pool-random papers.
  std::unique_ptr<exampaper::PaperResolver> exam_papers;
  std::unique_ptr<exampaper::PoolDraw> pool_draw;
  // The student portal's reads.
  std::unique_ptr<studentauthhandler::LearningViews> student_learning;
  std::unique_ptr<studentauthhandler::WrongQuestionBook> student_wrong_questions;
  // Teacher credentials typed in at terminals, with their wrong-attempt windows.
  std::unique_ptr<middleware::TeacherCheck> teacher_check;
  // The face verification service's client (config section face), and the window of failed
  // seat logins and face attempts per terminal.
  std::unique_ptr<faceverify::Verifier> face_verify;
  std::unique_ptr<ratelimit::WindowLimiter> seat_login_limit;
  // Template downlinks (the school's pulls from its upper node).
  std::unique_ptr<nodesync::Service> node_sync;
  // Subsystems not built yet: their Unavailable implementations.
  std::unique_ptr<nodesync::Reports> sync_reports;
  std::unique_ptr<examtimer::Timer> exam_timer;
  std::unique_ptr<learning::Recorder> learning;
  std::unique_ptr<grading::AIGradingQueue> ai_grading;
  std::unique_ptr<grading::AnswerCardQueue> answer_cards;
  std::unique_ptr<grading::LiveGrading> live_grading;
  std::unique_ptr<examwrongbook::WrongBook> wrong_book;
  std::unique_ptr<candidatemedia::Photos> candidate_photos;
  // The learning record store link (settings, xAPI export, push, queued pushes).
  std::unique_ptr<learninglrs::Service> learning_lrs;
};

// One holder of Services: its name and whether it is set.
struct ServiceSlot {
  std::string_view name;
  bool set = false;
};

// Every holder of `s`, in declaration order.
std::vector<ServiceSlot> Slots(const Services& s);

// Throws std::runtime_error("service not set: <name>") for the first slot that is not set.
void RequireServicesSet(const std::vector<ServiceSlot>& slots);

}  // namespace orvella::server
