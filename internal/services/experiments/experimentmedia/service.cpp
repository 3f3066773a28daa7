/*
 * Hands out presigned upload slots for an experiment's media, records finished uploads in its JSON
 * documents and signs download URLs when an experiment is read. An upload takes two calls: init
 * checks the gate and signs a PUT without writing anything, then complete checks the key, asks the
 * object store what arrived and writes the reference. Writes go through
 * repository::WriteExperimentMedia, whose callback edits the media and steps handed to it; the
 * object-store calls are made before it. Reads resolve the stored references into separate
 * structures, so signed URLs stay out of the stored documents.
 */
#include "internal/services/experiments/experimentmedia/service.h"

#include <algorithm>
#include <map>
#include <utility>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment_media.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::experimentmedia {
namespace {

// Each object-store call of a request has this long.
constexpr std::chrono::seconds kStoreCallTimeout{30};

// The edit gate of init and complete, on the record as read: drafts, and enabled experiments for
// a demo video when the caller allows it.
repository::MediaWriteGate Gate(const repository::Experiment& e, bool allow_enabled_demo,
                                const std::string& asset_type) {
  // Permission alone is not enough: an info image on an enabled experiment still ends in the throw
  // below, whatever the caller allows.
  const bool demo_ok = allow_enabled_demo && asset_type == kDemoVideo;
  if (e.status == repository::kExperimentDraft) {
    // A draft gets the wider gate too when demo_ok holds, so that being enabled between this read
    // and the write does not by itself rule out a video the caller allowed.
    return demo_ok ? repository::MediaWriteGate::kDraftOrEnabled
                   : repository::MediaWriteGate::kDraft;
  }
  if (demo_ok && e.status == repository::kExperimentEnabled) {
    return repository::MediaWriteGate::kDraftOrEnabled;
  }
  throw repository::ExperimentLocked();
}

// With two steps only 0 and 1 pass. The size is cast to signed because a comparison in size_t
// would turn -1 into a huge number; callers may cast the index to size_t only after this check.
bool StepInRange(std::optional<int64_t> index, const std::vector<Step>& steps) {
  return index && *index >= 0 && *index < static_cast<int64_t>(steps.size());
}

// With exceptions turned off, bad text gives a discarded value instead of a throw, which is what
// Embedded tests for.
ojson ParseOrdered(const std::string& text) { return ojson::parse(text, nullptr, false); }

// The stored JSON of a column embedded as JSON; null when empty or unreadable.
ojson Embedded(const std::string& text) {
  if (text.empty()) return nullptr;
  ojson j = ParseOrdered(text);
  return j.is_discarded() ? ojson(nullptr) : j;
}

}  // namespace

// ---- JSON forms

ojson ToJSON(const ResolvedMedia& m) {
  // Reduced to a plain Media first, so that EncodeMedia alone decides the stored keys and their
  // order; the URLs are then patched into its output.
  Media plain;
  if (m.info_image) plain.info_image = m.info_image->asset;
  if (m.answer_card_image) plain.answer_card_image = m.answer_card_image->asset;
  for (const ResolvedDemoVideo& d : m.demo_videos) plain.demo_videos.push_back(d.video);
  plain.demo_autoplay_enabled = m.demo_autoplay_enabled;
  ojson j = ParseOrdered(EncodeMedia(plain));
  // The test on the optional matters: operator[] creates a missing key, so an unguarded write
  // would turn an absent image into an object holding nothing but a URL.
  if (m.info_image && !m.info_image->url.empty()) j["info_image"]["url"] = m.info_image->url;
  if (m.answer_card_image && !m.answer_card_image->url.empty()) {
    j["answer_card_image"]["url"] = m.answer_card_image->url;
  }
  // Index i names the same video on both sides because plain.demo_videos was filled in this order;
  // skipping a video there would shift the URLs.
  for (size_t i = 0; i < m.demo_videos.size(); ++i) {
    if (!m.demo_videos[i].url.empty()) j["demo_videos"][i]["url"] = m.demo_videos[i].url;
  }
  return j;
}

ojson ToJSON(const std::vector<ResolvedStep>& steps) {
  std::vector<Step> plain;
  plain.reserve(steps.size());
  for (const ResolvedStep& s : steps) plain.push_back(s.step);
  ojson j = ParseOrdered(EncodeSteps(plain));
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].image_url.empty()) j[i]["image_url"] = steps[i].image_url;
  }
  return j;
}

ojson ToJSON(const InitResponse& r) {
  return ojson{{"upload_id", r.upload_id},
               {"bucket", r.bucket},
               {"object_key", r.object_key},
               {"upload_url", r.upload_url},
               {"expires_at", text::FormatRFC3339Nano(r.expires_at)},
               {"content_type", r.content_type}};
}

// ---- Service

Service::Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite)
    : client_(client), store_(store), rewrite_(std::move(rewrite)) {}

std::string Service::Rewrite(const std::string& url) const {
  // Calling an empty std::function throws std::bad_function_call, hence the test.
  return rewrite_ ? rewrite_(url) : url;
}

InitResponse Service::InitUploadOpts(const InitUpload& in) const {
  const repository::Experiment e = repository::GetExperiment(store_, in.experiment_id);
  // Only the throw matters here, as nothing is written. Complete runs the gate again because the
  // status may change while the client uploads.
  Gate(e, in.allow_enabled_demo, in.asset_type);
  const std::string ext = ExtensionFor(in.file_name, in.content_type);
  InitResponse out;
  // One fresh id is both the reply's upload_id and a part of the key, so two uploads of the same
  // file name do not overwrite each other.
  out.upload_id = crypto::Uuid4();
  out.object_key = BuildObjectKey(e.id, in.asset_type, out.upload_id, ext, in.step_index);
  out.bucket = kBucket;
  // Pictures and videos only.
  out.content_type = objectserve::UploadSlotTypeOrRefuse<MediaError>(
      in.content_type, out.object_key, objectserve::kImage | objectserve::kVideo);
  try {
    // The content type goes into the signature and must be settled before this call. The rewriter
    // runs inside the try as well, so its failures also become "presign: …".
    out.upload_url =
        Rewrite(client_.PresignPut(kBucket, out.object_key, kUploadURLLifetime, out.content_type));
  } catch (const std::exception& err) {
    throw MediaError(std::string("presign: ") + err.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadURLLifetime;
  return out;
}

repository::Experiment Service::CompleteUploadOpts(const CompleteUpload& in) const {
  const repository::Experiment e = repository::GetExperiment(store_, in.experiment_id);
  const repository::MediaWriteGate gate = Gate(e, in.allow_enabled_demo, in.asset_type);
  // Both key checks come before the store is asked, so a foreign key gets the same answer whether
  // or not its object exists.
  ValidateObjectKey(e.id, in.object_key);
  Asset asset;
  asset.bucket = kBucket;
  asset.object_key = in.object_key;
  // The key must stay inside the experiment's folder ("experiments/<id>/../…" does not).
  if (!ReferenceAllowed(e.id, asset)) throw KeyError("invalid object key for experiment");

  s3::ObjectInfo info;
  try {
    info = client_.StatObject(kBucket, in.object_key, s3::After(kStoreCallTimeout));
  } catch (const std::exception& err) {
    // An outage keeps its own type, so a caller can tell it from a missing object; other failures
    // count as not found.
    if (s3::IsUnavailable(err)) throw s3::Unavailable();
    throw MediaError(std::string("object not found in storage: ") + err.what());
  }
  // What the store holds, never what the client says it sent.
  asset.content_type = info.content_type;
  asset.size_bytes = info.size;
  asset.file_name = in.file_name;

  // The callback must edit the media and steps it receives, not those of e: e was read before the
  // store call, and building on it could lose an upload that completed in the meantime.
  return repository::WriteExperimentMedia(
      store_, e.id, gate, [&](Media& media, std::vector<Step>& steps) {
        if (in.asset_type == kInfoImage) {
          media.info_image = asset;
        } else if (in.asset_type == kAnswerCard) {
          media.answer_card_image = asset;
        } else if (in.asset_type == kDemoVideo) {
          // Clearing here rather than in a call of its own puts the removal and the new video into
          // one write.
          if (in.replace_demo_videos) media.demo_videos.clear();
          DemoVideo d;
          // The request's upload_id becomes the video's id, which DeleteMedia later matches.
          d.id = in.upload_id;
          d.title = text::TrimSpace(in.demo_title);
          // A title of nothing but spaces is empty after trimming and falls back to the file name
          // too.
          if (d.title.empty()) d.title = in.file_name;
          d.asset = asset;
          media.demo_videos.push_back(std::move(d));
        } else if (in.asset_type == kStepImage) {
          // Init does not compare the index with the step list, so this is where a step that does
          // not exist is refused.
          if (!StepInRange(in.step_index, steps)) throw MediaError("invalid step_index");
          steps[static_cast<size_t>(*in.step_index)].image = asset;
        } else {
          throw MediaError("invalid asset_type");
        }
      });
}

repository::Experiment Service::DeleteMedia(int64_t experiment_id, const std::string& asset_type,
                                            const std::string& demo_video_id,
                                            std::optional<int64_t> step_index) const {
  // The gate is fixed to drafts: unlike an upload, removing a demo video has no exception for
  // enabled experiments.
  return repository::WriteExperimentMedia(
      store_, experiment_id, repository::MediaWriteGate::kDraft,
      [&](Media& media, std::vector<Step>& steps) {
        if (asset_type == kDemoVideo) {
          if (demo_video_id.empty()) throw MediaError("demo_video_id required");
          // An id that matches nothing leaves the list as it was and is no error.
          std::erase_if(media.demo_videos,
                        [&](const DemoVideo& d) { return d.id == demo_video_id; });
        } else if (asset_type == kInfoImage) {
          media.info_image.reset();
        } else if (asset_type == kAnswerCard) {
          media.answer_card_image.reset();
        } else if (asset_type == kStepImage) {
          if (!StepInRange(step_index, steps)) throw MediaError("invalid step_index");
          steps[static_cast<size_t>(*step_index)].image.reset();
        } else {
          throw MediaError("invalid asset_type");
        }
      });
}

std::string Service::PresignGet(const std::string& bucket, const std::string& object_key) const {
  return Rewrite(client_.PresignGet(bucket, object_key, kDownloadURLLifetime,
                                    objectserve::PlayLinkQuery(object_key)));
}

std::string Service::SignedURL(int64_t experiment_id, const Asset& a) const {
  // Checked on reading as well, since a stored document can point elsewhere: a fresh clone may
  // name its source's folder until CopyMediaForClone has run.
  if (a.object_key.empty() || !ReferenceAllowed(experiment_id, a)) return {};
  try {
    return PresignGet(a.bucket, a.object_key);
  } catch (const std::exception& e) {
    // One asset that cannot be signed costs only its own URL; the rest of the experiment is still
    // returned.
    log::Warn("experiment asset address not signed",
              {{"experiment_id", experiment_id}, {"error", std::string(e.what())}});
    return {};
  }
}

EnrichedExperiment Service::Enrich(const repository::Experiment& e) const {
  EnrichedExperiment out;
  out.experiment = e;

  const Media media = ParseMedia(e.media_json);
  ResolvedMedia rm;
  rm.demo_autoplay_enabled = media.demo_autoplay_enabled;
  // An image without a URL vanishes from the resolved form, whereas demo videos and steps below
  // stay listed with an empty URL, which keeps their positions equal to the stored ones.
  auto image = [&](const std::optional<Asset>& a) -> std::optional<ResolvedAsset> {
    if (!a) return std::nullopt;
    std::string url = SignedURL(e.id, *a);
    if (url.empty()) return std::nullopt;
    return ResolvedAsset{*a, std::move(url)};
  };
  rm.info_image = image(media.info_image);
  rm.answer_card_image = image(media.answer_card_image);
  for (const DemoVideo& d : media.demo_videos) {
    rm.demo_videos.push_back(ResolvedDemoVideo{d, SignedURL(e.id, d.asset)});
  }
  out.media_urls = std::move(rm);

  const std::vector<Step> steps = ParseSteps(e.steps_json);
  if (!steps.empty()) {
    std::vector<ResolvedStep> resolved;
    resolved.reserve(steps.size());
    for (const Step& s : steps) {
      resolved.push_back(ResolvedStep{s, s.image ? SignedURL(e.id, *s.image) : std::string()});
    }
    out.steps_resolved = std::move(resolved);
  }
  return out;
}

ojson Service::EnrichForDevice(const repository::Experiment& e) const {
  const EnrichedExperiment en = Enrich(e);
  ojson j = ojson::object();
  j["summary"] = e.summary;
  j["purpose"] = e.purpose;
  j["principle"] = e.principle;
  j["subject"] = e.subject;
  j["eyepiece_enabled"] = e.eyepiece_enabled;
  j["steps_json"] = Embedded(e.steps_json);
  j["flow_json"] = Embedded(e.flow_json);
  j["media_json"] = Embedded(e.media_json);
  j["media_urls"] = en.media_urls ? ToJSON(*en.media_urls) : ojson(nullptr);
  j["steps_resolved"] = en.steps_resolved ? ToJSON(*en.steps_resolved) : ojson(nullptr);
  return j;
}

// Works in two passes: plan copies the objects and notes each outcome in moved, then apply
// rewrites the references from that map during the write. With source 7 and clone 9,
// experiments/7/info/a.png becomes experiments/9/info/a.png.
repository::Experiment Service::CopyMediaForClone(int64_t source_id,
                                                  const repository::Experiment& clone) const {
  const Media media = ParseMedia(clone.media_json);
  const std::vector<Step> steps = ParseSteps(clone.steps_json);

  // Every stored key of the clone: its new key, or nothing when the reference goes.
  std::map<std::string, std::optional<std::string>> moved;
  bool changed = false;
  auto plan = [&](const Asset& a) {
    if (ReferenceAllowed(clone.id, a) || moved.contains(a.object_key)) return;
    // Set before the copy is tried, because a failed copy or a foreign key changes the clone as
    // well, by dropping the reference.
    changed = true;
    std::optional<std::string> target;
    if (ReferenceAllowed(source_id, a)) {
      try {
        std::string key = RewriteObjectKey(a.object_key, source_id, clone.id).key;
        client_.CopyObject(kBucket, a.object_key, kBucket, key, s3::After(kStoreCallTimeout));
        // Assigned only after the copy has succeeded; a throw leaves target empty, which apply
        // reads as a reference to drop.
        target = std::move(key);
      } catch (const std::exception& err) {
        log::Warn("copy clone media", {{"experiment_id", clone.id},
                                       {"object_key", a.object_key},
                                       {"error", std::string(err.what())}});
      }
    }
    // Failures are recorded too, so a key used by several references is tried once.
    moved[a.object_key] = std::move(target);
  };
  if (media.info_image) plan(*media.info_image);
  if (media.answer_card_image) plan(*media.answer_card_image);
  for (const DemoVideo& d : media.demo_videos) plan(d.asset);
  for (const Step& s : steps) {
    if (s.image) plan(*s.image);
  }
  if (!changed) return clone;

  // Applied to the documents as they stand under the row lock. True when the reference goes.
  auto apply = [&](Asset& a) {
    if (ReferenceAllowed(clone.id, a)) return false;
    auto it = moved.find(a.object_key);
    // A key that plan never saw, added since the clone was read, is dropped like a failed copy:
    // nothing was copied for it.
    if (it == moved.end() || !it->second) return true;
    a.object_key = *it->second;
    return false;
  };
  return repository::WriteExperimentMedia(
      store_, clone.id, repository::MediaWriteGate::kDraft, [&](Media& m, std::vector<Step>& st) {
        if (m.info_image && apply(*m.info_image)) m.info_image.reset();
        if (m.answer_card_image && apply(*m.answer_card_image)) m.answer_card_image.reset();
        std::erase_if(m.demo_videos, [&](DemoVideo& d) { return apply(d.asset); });
        for (Step& s : st) {
          if (s.image && apply(*s.image)) s.image.reset();
        }
      });
}

}  // namespace orvella::experimentmedia
