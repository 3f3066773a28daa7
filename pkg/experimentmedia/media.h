// The media model of an experiment: the pictures and videos it refers to in the object store
// (the JSON documents of the columns media_json and steps_json), the four asset types, the
// object keys under which the experiment's media is stored and the rule that picks a file's
// extension. Pure functions only: nothing here touches storage.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::experimentmedia {

// The bucket of every object the experiment media service stores.
inline constexpr char kBucket[] = "videos";

// Asset types: the text every media operation names its asset by.
inline constexpr char kInfoImage[] = "info_image";
inline constexpr char kAnswerCard[] = "answer_card";
inline constexpr char kDemoVideo[] = "demo_video";
inline constexpr char kStepImage[] = "step_image";

// The prefix of a reference inside a ZIP bundle, resolved to a stored object on import.
inline constexpr char kBundlePrefix[] = "bundle:";

// One stored object.
struct Asset {
  std::string bucket;
  std::string object_key;
  std::string content_type;  // omitted when empty
  int64_t size_bytes = 0;    // omitted when 0
  std::string file_name;     // the client's file name; omitted when empty
  bool operator==(const Asset&) const = default;
};

// One demonstration video: its own keys, then the asset's on the same level.
struct DemoVideo {
  std::string id;
  std::string title;                 // omitted when empty
  double autoplay_deduct_score = 0;  // omitted when 0
  Asset asset;
  bool operator==(const DemoVideo&) const = default;
};

// The media document of an experiment (media_json).
struct Media {
  std::optional<Asset> info_image;
  std::optional<Asset> answer_card_image;
  std::vector<DemoVideo> demo_videos;
  bool demo_autoplay_enabled = false;
  bool operator==(const Media&) const = default;
};

// One step (an element of steps_json). A step is addressed by its position in the list.
struct Step {
  int64_t order = 0;
  std::string title;
  std::string description;  // omitted when empty
  std::optional<Asset> image;
  std::string flash_hint_text;        // omitted when empty
  std::string operation_hint_text;    // omitted when empty
  double flash_deduct_score = 0;      // omitted when 0
  double view_hint_deduct_score = 0;  // omitted when 0
  bool operator==(const Step&) const = default;
};

// A media document that is empty, not JSON, not an object or of the wrong shape reads as an
// empty Media.
Media ParseMedia(std::string_view json);
// The document as stored: keys in the model's order, unknown keys dropped; "{}" when empty.
std::string EncodeMedia(const Media& m);
// Whether the document has at least one demonstration video (an unreadable one has none).
bool HasDemoVideo(std::string_view media_json);

// Steps of steps_json: empty input, or input that is not a JSON list of steps, gives none.
std::vector<Step> ParseSteps(std::string_view json);
// The list as stored; "[]" when there are none.
std::string EncodeSteps(const std::vector<Step>& steps);

// An object key outside the experiment's folder "experiments/<id>/".
class KeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "experiments/<id>/"
std::string ExperimentPrefix(int64_t experiment_id);

// Throws KeyError "invalid object key for experiment" unless the key begins with
// "experiments/<id>/".
void ValidateObjectKey(int64_t experiment_id, std::string_view object_key);

struct RewrittenKey {
  std::string key;
  bool already_target = false;  // the key already lay under the target's folder
};
// A key under the target's folder comes back unchanged with the flag set; a key under the
// source's folder is moved under the target's. Throws KeyError "object key prefix mismatch" for
// any other key.
RewrittenKey RewriteObjectKey(std::string_view object_key, int64_t source_id, int64_t target_id);

// experiments/<id>/<folder>/<uuid><ext>, the folder by asset type ("info", "answer-card",
// "demo-videos", "steps/<index>"). Throws KeyError "step_index required" for a step image
// without index and "invalid asset_type" for any other type.
std::string BuildObjectKey(int64_t experiment_id, std::string_view asset_type,
                           std::string_view uuid, std::string_view ext,
                           std::optional<int64_t> step_index);

// The extension of a file: the file name's, from its last "." after its last "/" or "\" (dot
// included, case kept); else by content type (".png", ".jpg", ".webp", ".mp4", ".webm", ".bin").
std::string ExtensionFor(std::string_view file_name, std::string_view content_type);

// Whether a stored reference belongs to the experiment: bucket "videos" and a key under the
// experiment's folder. Only such references are accepted from clients and resolved for readers.
bool ReferenceAllowed(int64_t experiment_id, const Asset& a);

// The first reference of the documents that the experiment may not hold (ReferenceAllowed),
// described for an error reply ("media.info_image", "steps[2].image" …); nothing when all pass.
std::optional<std::string> ForeignReference(int64_t experiment_id, const Media& media,
                                            const std::vector<Step>& steps);

}  // namespace orvella::experimentmedia
