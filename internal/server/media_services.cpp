/*
 * Puts one stream orchestrator behind the interfaces that the terminal and lab handlers, the
 * health check and the notifier expect. Calls go straight to the orchestrator; what changes is the
 * form of the results, with seat previews copied by ToLab and publish targets and camera views
 * turned into JSON. Until builds the time limit for the health check and for the teacher streams
 * in lesson_services.cpp.
 */
#include "internal/server/media_services.h"

namespace orvella::server {
namespace {

// Copies one for one and in order; an empty input gives an empty vector. The six values go by
// position, so their order must follow the lab handler's struct.
std::vector<labhandler::SeatPreview> ToLab(const std::vector<media::SeatPreview>& in) {
  std::vector<labhandler::SeatPreview> out;
  out.reserve(in.size());
  for (const media::SeatPreview& p : in) {
    out.push_back({p.role, p.url, p.webrtc_url, p.sub_webrtc_url, p.stream_name, p.source_type});
  }
  return out;
}

}  // namespace

// The deadline itself counts as passed: with a deadline at second 20 the check is false at 19 and
// true at 20. The lambda holds its own copy, so it stays valid after Until has returned.
media::CancelCheck Until(std::chrono::steady_clock::time_point deadline) {
  return [deadline] { return std::chrono::steady_clock::now() >= deadline; };
}

void MediaServices::Ping(std::chrono::steady_clock::time_point deadline) { o_.Ping(Until(deadline)); }

void MediaServices::ReconcileSeat(int64_t lab_id, int64_t seat_id) { o_.ReconcileSeat(lab_id, seat_id); }

std::vector<labhandler::SeatPreview> MediaServices::SeatPreviewsForSeat(int64_t lab_id,
                                                                        int64_t seat_id) {
  return ToLab(o_.SeatPreviewsForSeat(lab_id, seat_id));
}

std::set<std::string> MediaServices::ListRegisteredStreams() { return o_.ListRegisteredStreams(); }

// Passes no time limit, whereas the health check's Ping hands the orchestrator one built by Until.
void MediaServices::PingGateway() { o_.Ping(); }

std::string MediaServices::StreamName(int64_t session_id, int64_t seat_id, std::string_view role) {
  return o_.StreamName(session_id, seat_id, role);
}

devicehandler::MediaOrchestrator::TeacherPublish MediaServices::TeacherPublishInfo() {
  const media::Orchestrator::PublishInfo info = o_.TeacherDesktopPublishInfo();
  return {info.stream_name, info.publish_url};
}

devicehandler::MediaOrchestrator::PreviewURLs MediaServices::TeacherPreviewURLs(
    std::string_view stream_name) {
  const media::SeatPreview p = o_.TeacherPreviewURLs(stream_name);
  return {p.url, p.webrtc_url};
}

void MediaServices::EnsurePushStream(std::string_view stream_name) {
  o_.EnsureSeatPushStream(stream_name);
}

std::string MediaServices::PublicStreamMP4URL(std::string_view stream_name) {
  return o_.PublicStreamMP4URL(stream_name);
}

std::vector<labhandler::SeatPreview> MediaServices::SeatPreviewURLs(int64_t session_id,
                                                                    int64_t seat_id) {
  return ToLab(o_.SeatPreviewURLs(session_id, seat_id));
}

web::ojson MediaServices::StreamPublishTargetsForSeat(int64_t lab_id, int64_t seat_id) {
  return media::ToJSON(o_.StreamPublishTargetsForSeat(lab_id, seat_id));
}

web::ojson MediaServices::StreamPublishTargets(int64_t session_id, int64_t seat_id) {
  return media::ToJSON(o_.StreamPublishTargets(session_id, seat_id));
}

devicehandler::MediaOrchestrator::SeatCameras MediaServices::BuildSeatCameras(
    int64_t session_id, int64_t seat_id, int64_t experiment_id) {
  media::Orchestrator::SeatCameras cams = o_.BuildSeatCameras(session_id, seat_id, experiment_id);
  SeatCameras out;
  out.views = media::ToJSON(cams.views);
  out.complete = cams.complete;
  return out;
}

}  // namespace orvella::server
