// The active-session payload a terminal receives with its heartbeat and its current session: the
// session, the exam round and the seat's sittings, the experiment of a live session, the
// candidate, the seat's personal timer and paper, the lesson plan, and the media (proxy URLs,
// publishing, cameras). Built by the composition root once from the services it reads, and shared
// by the terminal features that hand it out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
struct DeviceSessionBind;
}  // namespace orvella::repository
namespace orvella::experimentmedia {
class ExperimentMedia;
}
namespace orvella::lessonplanmedia {
class PlanMedia;
}
namespace orvella::media {
class Streams;
}
namespace orvella::config {
struct Config;
}
namespace orvella::questionbankmedia {
class QuestionMedia;
}
namespace orvella::candidatemedia {
class Photos;
}
namespace orvella::examtimer {
class Timer;
}
namespace orvella::exampaper {
class PaperResolver;
class PoolDraw;
struct SeatPaperBlock;
}  // namespace orvella::exampaper

namespace orvella::terminalkit {

struct SessionPayload {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& exp_media;  // experiment media
  const lessonplanmedia::PlanMedia& plan_media;       // lesson-plan media
  media::Streams& media;                              // previews, publishing, cameras
  const config::Config& cfg;                          // the terminal stream mode
  const questionbankmedia::QuestionMedia& qb_media;   // question-bank media of the paper
  candidatemedia::Photos& candidate_media;            // exam-candidate photos
  examtimer::Timer& exam_timer;                       // personal seat timers
  exampaper::PaperResolver& exam_papers;              // exam seats' papers
  exampaper::PoolDraw& pool_draw;                     // pool-random papers

  // The active-session payload of a terminal's session. Never fails: a part that cannot be read
  // is left out. Building it can start the seat's personal exam timer (and its first paper).
  // `req` gives the public base that media addresses are rewritten to (terminals fetch media
  // through the server's proxy); without it they are left as resolved.
  // With `items`, the seat's kept paper items may be left as a stand-in to splice into the
  // written reply (exampaper::SpliceItems).
  web::ojson Build(std::string_view device_id, const repository::DeviceSessionBind& bind,
                   const web::Request* req = nullptr,
                   std::shared_ptr<const exampaper::SeatPaperBlock>* items = nullptr) const;
  // The always-on camera block of a seat ("seat_previews", "stream_publish"), written into `out`
  // when terminal streams are enabled and always on.
  void AttachDeviceMedia(web::ojson& out, int64_t lab_id, int64_t seat_id) const;
  // "microscope_preview_url": the seat's first microscope preview in the session, with an
  // eyepiece and a seat.
  void AttachMicroscopePreview(web::ojson& out, int64_t session_id, std::optional<int64_t> seat_id,
                               bool eyepiece) const;
};

}  // namespace orvella::terminalkit
