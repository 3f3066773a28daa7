// Demonstration autoplay: a demo video the terminal started by itself, charged once per video.
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/stepevents/internal.h"
#include "internal/repository/stepevents/step_events.h"
#include "internal/repository/submissions/submission.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

// A deduct of 0, the default, means that playing the video costs nothing.
struct AutoplayVideo {
  std::string title;
  double deduct = 0;
};

// The video `id` of a media document with autoplay switched on; none otherwise. The document is
// read leniently: unreadable JSON counts as autoplay off, a value of the wrong type is skipped.
std::optional<AutoplayVideo> FindAutoplayVideo(std::string_view media_json, std::string_view id) {
  using V = experimentflow::Value;
  // The last argument turns parse exceptions off, so broken JSON comes back as a discarded value,
  // tested on the next line.
  const V doc = V::parse(media_json.begin(), media_json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto on = doc.find("demo_autoplay_enabled");
  // The type is tested before get, which would throw on a mismatch. Only a real true switches
  // autoplay on; 1 or "true" does not.
  if (on == doc.end() || !on->is_boolean() || !on->get<bool>()) return std::nullopt;
  auto videos = doc.find("demo_videos");
  if (videos == doc.end() || !videos->is_array()) return std::nullopt;
  for (const V& v : *videos) {
    if (!v.is_object()) continue;
    auto vid = v.find("id");
    // Entries without a string ID are passed over, and the first entry with the wanted ID decides,
    // even if a later one repeats it.
    if (vid == v.end() || !vid->is_string() || vid->get<std::string>() != id) continue;
    AutoplayVideo out;
    if (auto t = v.find("title"); t != v.end() && t->is_string()) {
      out.title = text::TrimSpace(t->get<std::string>());
    }
    // Integers and fractions both count, so 2 reads as 2.0. A string such as "2" leaves the
    // deduction at 0, which makes the video free.
    if (auto d = v.find("autoplay_deduct_score"); d != v.end() && d->is_number()) {
      out.deduct = d->get<double>();
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

// Checks the request, looks the video up in the experiment's media document, and charges it inside
// the usage update of the terminal's submission. The video ID is the key that keeps the charge to
// one per submission.
DemoAutoplayResult RecordDemoAutoplayEvent(Store& store, int64_t session_id,
                                           std::string_view device_id, std::string_view video_id) {
  namespace ef = experimentflow;
  const std::string id = text::TrimSpace(video_id);
  // A blank ID gets the same refusal as a video that is unknown or has autoplay off.
  if (id.empty()) throw InvalidDemoAutoplayRequest();
  const int64_t experiment_id = stepevents::RequireLessonExperiment(
      store, session_id, "demo autoplay not available for exam sessions");
  const Experiment exp = GetExperiment(store, experiment_id);
  const std::optional<AutoplayVideo> video = FindAutoplayVideo(exp.media_json, id);
  if (!video) throw InvalidDemoAutoplayRequest();

  DemoAutoplayResult out;
  out.item = {id, video->title, 0};
  // A free video, or one with a negative score, is answered with its title and a deduction of 0;
  // no submission is created and no event is written.
  if (video->deduct <= 0) return out;

  const Submission sub = GetOrCreateSubmission(store, session_id, device_id);
  bool recorded_now = false;
  // The callback gets the stored usage as text and decides from that whether the video was charged
  // before, so the check and the new entry work on the same value.
  UpdateSubmissionUsage(store, sub.id, SubmissionUsage::kDemoAutoplay,
                        [&](const std::string& raw, double& total) -> std::string {
                          std::vector<ef::DemoAutoplayUsageItem> usage =
                              ef::ParseDemoAutoplayUsage(raw);
                          for (const auto& u : usage) {
                            if (u.video_id == id) {
                              // A repeat reports the stored item, not the current document:
                              // charged at 2 and since raised to 5, the video still answers 2.
                              // recorded_now stays false, so no second event follows.
                              out.item = u;
                              out.total = ef::DeductTotal(usage);
                              return "";
                            }
                          }
                          // The item was built with a deduction of 0, so the real one has to be
                          // set before the item is copied into the list. The total is taken after
                          // that and includes it.
                          out.item.deduct = video->deduct;
                          usage.push_back(out.item);
                          total = ef::DeductTotal(usage);
                          out.total = total;
                          recorded_now = true;
                          return ef::EncodeUsage(usage);
                        });
  // The event follows the stored charge and is written only for a new one. AppendTerminalEvent
  // ignores its own failure, so the charge stands even when the event is lost.
  if (recorded_now) {
    stepevents::AppendTerminalEvent(store, session_id, kEventDemoAutoplayStarted,
                                    ef::Value{{"device_id", device_id},
                                              {"video_id", out.item.video_id},
                                              {"video_title", out.item.video_title},
                                              {"deduct", out.item.deduct}});
  }
  return out;
}

}  // namespace orvella::repository
