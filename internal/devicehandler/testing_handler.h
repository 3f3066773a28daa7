// Stand-ins of every service of the terminal handler, for this package's unit tests: services
// without an object store, stubs that touch nothing, and the Unavailable subsystems. A test points
// a slot at a fake of its own, then makes the handler. Never part of the server.
#pragma once

#include "internal/config/config.h"
#include "internal/devicehandler/devicehandler.h"
#include "internal/media/testing_streams.h"
#include "internal/online/online.h"
#include "internal/push/testing_pusher.h"
#include "internal/upload/testing_uploads.h"
#include "platform/redis/redis.h"
#include "platform/s3/s3.h"

namespace orvella::devicehandler {

struct StandIns {
  explicit StandIns(repository::Store& s) : store(s) {}

  // The handler over the slots as they point now.
  Handler Make() {
    return Handler{.store = store,
                   .online = *online,
                   .sync = *sync,
                   .exp_media = exp_media,
                   .plan_media = plan_media,
                   .media = *media,
                   .upload = *upload,
                   .cfg = *cfg,
                   .push = *push,
                   .minio = minio,
                   .qb_media = qb_media,
                   .candidate_media = candidate_photos,
                   .exam_timer = exam_timer,
                   .exam_papers = exam_papers,
                   .pool_draw = pool_draw,
                   .teacher_check = teacher_check,
                   .face = face,
                   .seat_login_limit = seat_login_limit};
  }

  repository::Store& store;
  config::Config default_cfg;
  redis::Client redis{redis::Options{}};  // never used unless a test reads presence
  online::Tracker default_online{redis, std::chrono::seconds(60)};
  s3::Client minio{s3::Config{.endpoint = "127.0.0.1:1"}};  // never reached
  nodesync::UnavailableReports default_sync;
  experimentmedia::Service exp_media{minio, store};
  lessonplanmedia::Service plan_media{minio, store, exp_media};
  media::StubStreams default_media;
  upload::StubUploads default_upload;
  push::StubPusher default_push;
  questionbankmedia::Service qb_media{minio, {}};
  candidatemedia::UnavailablePhotos candidate_photos;
  examtimer::UnavailableTimer exam_timer;
  exampaper::StorePaperResolver exam_papers{store};
  exampaper::StorePoolDraw pool_draw{store};
  middleware::TeacherCheck teacher_check{store};
  faceverify::Client face{""};  // not configured
  ratelimit::WindowLimiter seat_login_limit{10, std::chrono::minutes(5)};

  // The slots a test may point elsewhere.
  const config::Config* cfg = &default_cfg;
  online::Tracker* online = &default_online;
  nodesync::Reports* sync = &default_sync;
  media::Streams* media = &default_media;
  const upload::Uploads* upload = &default_upload;
  push::Pusher* push = &default_push;
};

}  // namespace orvella::devicehandler
