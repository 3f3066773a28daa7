// The experiment ZIP bundle: one experiment with its pictures and videos, carried from one
// server to another. The archive holds the packed objects as "files/001.png", "files/002.mp4", …
// (bundle order: information image, answer-card image, demo videos, step images) and last
// "experiment.json", whose media and steps name the packed files as "bundle:files/001.png".
//
// Only references the experiment may hold (experimentmedia::ReferenceAllowed) are packed, and an
// import keeps only the references it resolves from the archive itself, so no bundle can make
// the server read or sign an object outside the experiment. The reader bounds what an archive
// may unpack (entry count, size of each entry and of them all) and refuses unsafe entry names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/experiments/equipment.h"
#include "pkg/experimentmedia/media.h"

namespace orvella::s3 {
class Client;
}
namespace orvella::repository {
struct Store;
struct Experiment;
}  // namespace orvella::repository

namespace orvella::experimentmedia {

inline constexpr int kBundleFormatVersion = 3;

// A refusal of the bundle reader; what() is the text the import endpoint answers 400 with.
class BundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an archive may unpack. The entries read are written to scratch files as they are
// inflated, so their total is the import's scratch-disk budget.
struct BundleLimits {
  int64_t max_entries = 2000;
  int64_t max_entry_bytes = int64_t{1} << 30;  // each entry, uncompressed
  int64_t max_total_bytes = int64_t{1} << 30;  // the entries read, uncompressed
  int64_t max_document_bytes = 16 << 20;       // experiment.json
};

// One object to pack.
struct BundleAsset {
  std::string entry_name;  // "files/001.png"
  std::string bucket;
  std::string object_key;
  std::string content_type;
};

// The assets to pack, in bundle order, with their entry names: every present reference with a
// key that is not a bundle reference and that the experiment may hold. The bucket is the
// trimmed stored one, "videos" when empty.
std::vector<BundleAsset> CollectBundleAssets(int64_t experiment_id, const Media& media,
                                             const std::vector<Step>& steps);
// The extension of a packed file: the object key's, else by content type.
std::string FileExt(const BundleAsset& a);
// Points the packable references, in bundle order, at the packed entries ("bundle:<entry>",
// bucket "videos"); references that were not packed are removed (a demo video with them).
void RewriteBundleRefs(int64_t experiment_id, Media& media, std::vector<Step>& steps,
                       const std::vector<BundleAsset>& packed);
// Gives references written as bare "bundle:" (or "bundle") the archive's file names in byte
// order, in bundle order, while names last.
void RepairEmptyBundleRefs(Media& media, std::vector<Step>& steps,
                           const std::vector<std::string>& file_names);

// Removes every reference that `keep` refuses; a demo video goes with its reference.
template <class Pred>
void KeepReferences(Media& media, std::vector<Step>& steps, Pred keep) {
  if (media.info_image && !keep(*media.info_image)) media.info_image.reset();
  if (media.answer_card_image && !keep(*media.answer_card_image)) media.answer_card_image.reset();
  std::erase_if(media.demo_videos, [&](const DemoVideo& v) { return !keep(v.asset); });
  for (Step& s : steps) {
    if (s.image && !keep(*s.image)) s.image.reset();
  }
}

// A folder of scratch files removed with everything in it when the value goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path File(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes the experiment's archive to `out` (a file). Throws NotFound, "read <key>: <cause>" for
// an object that cannot be read, or the archive's write error.
void WriteExportZIP(const s3::Client& s3, repository::Store& store, int64_t experiment_id,
                    const std::filesystem::path& out);

// An experiment document: the "experiment.json" of a bundle or a JSON export. JSON members keep
// their text ("" when absent or null).
struct ExperimentDocument {
  int64_t format_version = 0;
  std::string name, subject, grade_level, grade, semester_name, status, summary, purpose, principle,
      video_category;
  bool eyepiece_enabled = false;
  std::string camera_requirements_json, steps_json, media_json, flow_json, rubric_json;
  std::string resource_code, base_name, unit, difficulty, class_type, safety_level;
  int duration_minutes = 0;
  std::string tags_json, teacher_guide_json, student_guide_json, student_report_json,
      materials_json, variants_json, resource_source;
  std::vector<repository::EquipmentSnapshot> equipment;
};
// Throws BundleError "invalid experiment.json: <cause>" for text that is not a JSON object or
// whose members have the wrong types ("semester_id" is read and ignored). Without `bundle_keys`
// only the keys of a JSON export are read (semester name, resource pack and equipment are not).
ExperimentDocument ParseExperimentDocument(const std::string& text, bool bundle_keys);

// The unpacked archive: experiment.json and the "files/" entries in scratch files.
struct UnpackedBundle {
  std::string document;
  bool has_document = false;
  std::map<std::string, std::filesystem::path> files;  // by entry name
};
// Reads the archive held in `data`. Throws BundleError: "invalid zip: <cause>", "unsafe zip entry
// name: <name>", "too many zip entries: at most N", "zip entry too large: <name>", "zip content
// too large: at most N bytes", "read zip entry <name>: <cause>".
UnpackedBundle UnpackBundle(std::string_view data, const BundleLimits& limits,
                            const ScratchDir& scratch);

// Imports the archive as a new experiment of `creator`. Throws BundleError (the reader's and the
// document's refusals, "missing bundle file <name>", "upload <name>: <cause>") or the store's
// error.
repository::Experiment ImportFromZIP(const s3::Client& s3, repository::Store& store,
                                     std::string_view data, std::optional<int64_t> creator,
                                     const BundleLimits& limits = {});

}  // namespace orvella::experimentmedia
