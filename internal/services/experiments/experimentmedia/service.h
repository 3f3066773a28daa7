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
  std::string content_type;  // the Content-Type the PUT must carry (signed)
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

// An experiment's media as the handlers use it: uploads, removals and download URLs of its
// media and steps, and a clone's media made its own. experimentmedia::Service implements it.
class ExperimentMedia {
 public:
  virtual ~ExperimentMedia() = default;

  // The object store's client (the experiment bundles read and write through it).
  virtual const s3::Client& client() const = 0;

  // A key and a presigned PUT URL (15 minutes) for a new picture or video, signed for the
  // content type objectserve::UploadSlotType gives, which the reply carries; nothing is stored.
  // Throws MediaError ("unsupported content type" for any other file, "presign: …"), NotFound,
  // ExperimentLocked, KeyError ("step_index required", "invalid asset_type").
  virtual InitResponse InitUploadOpts(const InitUpload& in) const = 0;
  // Records the uploaded object, with the size and type the store holds, in the experiment
  // under a row lock and returns the experiment. Throws MediaError, NotFound, ExperimentLocked,
  // KeyError ("invalid object key for experiment"), s3::Unavailable.
  virtual repository::Experiment CompleteUploadOpts(const CompleteUpload& in) const = 0;
  // Removes a reference (drafts only; the object stays). Throws MediaError, NotFound,
  // ExperimentLocked.
  virtual repository::Experiment DeleteMedia(int64_t experiment_id, const std::string& asset_type,
                                             const std::string& demo_video_id,
                                             std::optional<int64_t> step_index) const = 0;

  // The experiment with its media and steps resolved to download URLs. References outside the
  // experiment's own folder, and those that cannot be signed, get no URL.
  virtual EnrichedExperiment Enrich(const repository::Experiment& e) const = 0;
  // The experiment of that ID read and enriched; none when it does not exist (other failures of
  // the read are thrown).
  virtual std::optional<EnrichedExperiment> EnrichByID(int64_t experiment_id) const = 0;
  // The terminal form: "summary", "purpose", "principle", "subject", "eyepiece_enabled",
  // "steps_json", "flow_json", "media_json", "media_urls" (null when absent), "steps_resolved"
  // (null when there are no steps).
  virtual ojson EnrichForDevice(const repository::Experiment& e) const = 0;

  // A presigned GET (30 minutes) through the rewriter. Throws when no URL can be made.
  virtual std::string PresignGet(const std::string& bucket,
                                 const std::string& object_key) const = 0;

  // A clone's media made its own: every reference of the clone that lies in the source's folder
  // is copied inside the object store into the clone's folder and the reference moved with it;
  // references that are neither the source's nor the clone's, or whose copy fails, are dropped.
  virtual repository::Experiment CopyMediaForClone(int64_t source_id,
                                                   const repository::Experiment& clone) const = 0;
};

class Service : public ExperimentMedia {
 public:
  // No rewriter means URLs are handed out as signed.
  Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite = {});

  const s3::Client& client() const override { return client_; }
  InitResponse InitUploadOpts(const InitUpload& in) const override;
  repository::Experiment CompleteUploadOpts(const CompleteUpload& in) const override;
  repository::Experiment DeleteMedia(int64_t experiment_id, const std::string& asset_type,
                                     const std::string& demo_video_id,
                                     std::optional<int64_t> step_index) const override;
  EnrichedExperiment Enrich(const repository::Experiment& e) const override;
  std::optional<EnrichedExperiment> EnrichByID(int64_t experiment_id) const override;
  ojson EnrichForDevice(const repository::Experiment& e) const override;
  std::string PresignGet(const std::string& bucket, const std::string& object_key) const override;
  repository::Experiment CopyMediaForClone(int64_t source_id,
                                           const repository::Experiment& clone) const override;

 private:
  // The URL of an allowed reference; "" when refused or when signing fails.
  std::string SignedURL(int64_t experiment_id, const Asset& a) const;
  std::string Rewrite(const std::string& url) const;

  const s3::Client& client_;
  repository::Store& store_;
  URLRewriter rewrite_;
};

}  // namespace orvella::experimentmedia
