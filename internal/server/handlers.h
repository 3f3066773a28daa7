// The handler records the composition root builds once and the route table binds.
#pragma once

#include <memory>

#include "internal/authhandler/authhandler.h"
#include "internal/composehandler/handler.h"
#include "internal/devicehandler/devicehandler.h"
#include "internal/devicehandler/experiment_media.h"
#include "internal/equipmenthandler/equipmenthandler.h"
#include "internal/experimenthandler/experimenthandler.h"
#include "internal/experimentmedia/service.h"
#include "internal/questionbankhandler/handler.h"
#include "internal/filedispatchmedia/service.h"
#include "internal/health/health.h"
#include "internal/labhandler/labhandler.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/lessonmedia/service.h"
#include "internal/media/gateway.h"
#include "internal/media/orchestrator.h"
#include "internal/nodesync/service.h"
#include "internal/online/online.h"
#include "internal/orghandler/orghandler.h"
#include "internal/push/hub.h"
#include "internal/push/notifier.h"
#include "internal/push/ws.h"
#include "internal/questionbankmedia/service.h"
#include "internal/questionbankhandler/handler.h"
#include "internal/questionpoolhandler/questionpoolhandler.h"
#include "internal/server/lesson_services.h"
#include "internal/server/lesson_plan_services.h"
#include "internal/lessonplanmedia/service.h"
#include "internal/server/device_recorder.h"
#include "internal/server/media_services.h"
#include "internal/server/paper_services.h"
#include "internal/server/push_notifier.h"
#include "internal/rbachandler/rbachandler.h"
#include "internal/schoolgradehandler/schoolgradehandler.h"
#include "internal/setup/setup.h"
#include "internal/statshandler/statshandler.h"
#include "internal/studentauthhandler/adapters.h"
#include "internal/studentauthhandler/experiment_media.h"
#include "internal/studentauthhandler/studentauthhandler.h"
#include "internal/subjecthandler/subjecthandler.h"
#include "internal/synchandler/synchandler.h"
#include "internal/upload/service.h"
#include "internal/uploadhandler/handler.h"
#include "internal/uploadhandler/store_recordings.h"
#include "internal/server/upload_adapters.h"
#include "internal/upperhandler/upperhandler.h"
#include "internal/userhandler/userhandler.h"
#include "internal/workspacehandler/workspacehandler.h"

namespace orvella::server {

struct Handlers {
  health::Handler health;
  authhandler::Handler auth;
  userhandler::Handler users;
  rbachandler::Handler rbac;
  workspacehandler::Handler workspace;
  setup::Handler setup;
  orghandler::Handler org;
  schoolgradehandler::Handler school_grades;
  statshandler::Handler stats;
  subjecthandler::Handler subjects;
  studentauthhandler::Handler students;
  std::unique_ptr<studentauthhandler::StoreLearningViews> student_learning;
  std::unique_ptr<studentauthhandler::StoreWrongQuestionBook> student_wrong_questions;
  // The terminals' push channel: the open connections, the one notifier, its view for the
  // terminal and lab handlers, and the websocket endpoint.
  std::unique_ptr<push::Hub> push_hub;
  std::unique_ptr<push::Notifier> push_notifier;
  std::unique_ptr<DevicePushNotifier> device_push;
  push::Handler push;
  // The recorder as the terminal endpoints call it (the recorder itself belongs to the Server).
  std::unique_ptr<DeviceRecorder> device_recorder;
  // Rooms and terminals; each handler has a presence tracker of its own.
  labhandler::Handler labs;
  devicehandler::Handler devices;
  std::unique_ptr<online::Tracker> lab_online;
  std::unique_ptr<online::Tracker> device_online;
  // The media server's client and the stream orchestrator over it, seen by the handlers through
  // media_services.
  std::unique_ptr<media::Gateway> media_gateway;
  std::unique_ptr<media::Orchestrator> orchestrator;
  std::unique_ptr<MediaServices> media_services;
  // Experiment library.
  equipmenthandler::Handler equipment;
  // Experiments and their media service (shared with the student portal).
  std::unique_ptr<experimentmedia::Service> experiment_media;
  experimenthandler::Handler experiments;
  std::unique_ptr<studentauthhandler::ServiceExperimentMedia> student_experiment_media;
  std::unique_ptr<devicehandler::ServiceExperimentMedia> device_experiment_media;
  // Template downlinks: node synchronisation (the pull) and the upper node's side.
  std::unique_ptr<nodesync::Service> node_sync;
  synchandler::Handler sync;
  upperhandler::Handler upper;
  // The teacher console's lesson API and the adapters of its services.
  lessonhandler::Handler lessons;
  std::unique_ptr<online::Tracker> lesson_online;
  std::unique_ptr<LessonPresigner> lesson_presigner;
  std::unique_ptr<LessonNotifier> lesson_push;
  std::unique_ptr<LessonMedia> lesson_media;
  std::unique_ptr<LessonRecorder> lesson_recorder;
  std::unique_ptr<filedispatchmedia::Service> dispatch_media;
  std::unique_ptr<LessonDispatchMedia> lesson_dispatch_media;
  // Lesson plans with their section videos, for the lesson and terminal handlers.
  std::unique_ptr<lessonplanmedia::Service> lesson_plan_media;
  std::unique_ptr<LessonPlanMediaAdapter> lesson_plan_view;
  std::unique_ptr<DeviceLessonPlanMedia> device_lesson_plan_view;
  std::unique_ptr<questionbankmedia::Service> question_media;
  std::unique_ptr<LessonQuestionMedia> lesson_question_media;
  // The terminal's views of question papers: item bodies with media URLs, exam seats' papers.
  std::unique_ptr<DeviceQuestionMedia> device_question_media;
  std::unique_ptr<DeviceExamPapers> device_exam_papers;
  std::unique_ptr<DevicePoolDraw> device_pool_draw;
  // Question banks (papers) of the staff API.
  questionbankhandler::Handler question_banks;
  // The question pool.
  questionpoolhandler::Handler question_pool;
  // The lesson media service (files of the sessions' folders) and its view for the lesson API.
  std::unique_ptr<lessonmedia::Service> lesson_media_service;
  std::unique_ptr<LessonMediaObjects> lesson_media_objects;
  std::unique_ptr<LessonExperimentMedia> lesson_experiment_media;
  // Terminal uploads: the service, its records, and its views for the terminal payload and the
  // student portal.
  std::unique_ptr<upload::StoreRecords> upload_records;
  std::unique_ptr<UploadSubmissions> upload_submissions;
  std::unique_ptr<uploadhandler::StoreRecordings> upload_recordings;
  std::unique_ptr<upload::Service> upload;
  std::unique_ptr<DeviceUploadService> device_upload;
  std::unique_ptr<UploadDownloadSigner> student_downloads;
  uploadhandler::Handler uploads;
  // Automatic composition of papers from the question pool.
  composehandler::Handler compose;
};

}  // namespace orvella::server
