// The experiment media service: uploads of an experiment's pictures and videos straight to the
// object store through presigned URLs, the references they leave in the experiment, their
// detachment, and the resolved forms with signed download URLs that every reader of an
// experiment receives. One Service is built by the composition root and shared.
//
// Only references in the bucket "videos" under the experiment's own folder are ever written or
// signed (experimentmedia::ReferenceAllowed): no request makes the server sign an object outside
// its experiment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/experiments/experiment.h"
#include "pkg/experimentmedia/media.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::experimentmedia {

using ojson = nlohmann::ordered_json;

inline constexpr std::chrono::seconds kUploadURLLifetime{900};
inline constexpr std::chrono::seconds kDownloadURLLifetime{1800};

// A refusal of the service; what() is the text to answer with ("storage unavailable",
// "invalid asset_type", "invalid step_index", "demo_video_id required",
// "object not found in storage: …", "presign: …").
class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts the object store's public host into a presigned URL.
using URLRewriter = std::function<std::string(const std::string&)>;

struct InitUpload {
  int64_t experiment_id = 0;
  bool allow_enabled_demo = false;  // an enabled experiment may take a demo video
  std::string asset_type;
  std::string content_type;
  std::string file_name;
  std::optional<int64_t> step_index;
  std::string demo_title;  // accepted, not used at this step
};

struct InitResponse {
  std::string upload_id;
  std::string bucket;
  std::string object_key;
  std::string upload_url;
  std::chrono::system_clock::time_point expires_at;
};

struct CompleteUpload {
  int64_t experiment_id = 0;
  bool allow_enabled_demo = false;
  std::string upload_id;
  std::string object_key;
  std::string asset_type;
  std::string content_type;  // accepted, not used: the stored object's type is recorded
  std::string file_name;
  int64_t size_bytes = 0;  // accepted, not used: the stored object's size is recorded
  std::optional<int64_t> step_index;
  std::string demo_title;
  bool replace_demo_videos = false;
};

// ---- Resolved forms (replies only, never stored)

struct ResolvedAsset {
  Asset asset;
  std::string url;  // omitted when empty
};
struct ResolvedDemoVideo {
  DemoVideo video;
  std::string url;  // omitted when empty
};
struct ResolvedStep {
  Step step;
  std::string image_url;  // omitted when empty
};
struct ResolvedMedia {
  std::optional<ResolvedAsset> info_image;
  std::optional<ResolvedAsset> answer_card_image;
  std::vector<ResolvedDemoVideo> demo_videos;
  bool demo_autoplay_enabled = false;
};
struct EnrichedExperiment {
  repository::Experiment experiment;
  std::optional<ResolvedMedia> media_urls;
  std::optional<std::vector<ResolvedStep>> steps_resolved;  // absent when there are no steps
};

// The JSON forms: the stored keys in the model's order plus "url" / "image_url".
ojson ToJSON(const ResolvedMedia& m);
ojson ToJSON(const std::vector<ResolvedStep>& steps);
ojson ToJSON(const InitResponse& r);

class Service {
 public:
  // `client` may be null (no object store: uploads answer "storage unavailable" and enrichment
  // adds nothing); no rewriter means URLs are handed out as signed.
  Service(s3::Client* client, repository::Store& store, URLRewriter rewrite = {});

  bool HasStorage() const { return client_ != nullptr; }
  s3::Client* client() const { return client_; }

  // A key and a presigned PUT URL (15 minutes, signed for the declared content type, see
  // objectserve::UploadContentType) for a new object; nothing is stored. Throws
  // MediaError, NotFound, ExperimentLocked, KeyError ("step_index required", "invalid
  // asset_type").
  InitResponse InitUploadOpts(const InitUpload& in) const;
  // Records the uploaded object, with the size and type the store holds, in the experiment
  // under a row lock and returns the experiment. Throws MediaError, NotFound, ExperimentLocked,
  // KeyError ("invalid object key for experiment"), s3::Unavailable.
  repository::Experiment CompleteUploadOpts(const CompleteUpload& in) const;
  // Removes a reference (drafts only; the object stays). Throws MediaError, NotFound,
  // ExperimentLocked.
  repository::Experiment DeleteMedia(int64_t experiment_id, const std::string& asset_type,
                                     const std::string& demo_video_id,
                                     std::optional<int64_t> step_index) const;

  // The experiment with its media and steps resolved to download URLs. References outside the
  // experiment's own folder, and those that cannot be signed, get no URL.
  EnrichedExperiment Enrich(const repository::Experiment& e) const;
  // The terminal form: "summary", "purpose", "principle", "subject", "eyepiece_enabled",
  // "steps_json", "flow_json", "media_json", "media_urls" (null when absent), "steps_resolved"
  // (null when there are no steps).
  ojson EnrichForDevice(const repository::Experiment& e) const;

  // A presigned GET (30 minutes) through the rewriter. Throws when no URL can be made.
  std::string PresignGet(const std::string& bucket, const std::string& object_key) const;

  // A clone's media made its own: every reference of the clone that lies in the source's folder
  // is copied inside the object store into the clone's folder and the reference moved with it;
  // references that are neither the source's nor the clone's, or whose copy fails, are dropped.
  // Without an object store the clone is returned as it is.
  repository::Experiment CopyMediaForClone(int64_t source_id,
                                           const repository::Experiment& clone) const;

 private:
  // The URL of an allowed reference; "" when refused or when signing fails.
  std::string SignedURL(int64_t experiment_id, const Asset& a) const;
  std::string Rewrite(const std::string& url) const;

  s3::Client* client_;
  repository::Store& store_;
  URLRewriter rewrite_;
};

}  // namespace orvella::experimentmedia
