/*
 * Converts an experiment's media and steps between JSON text and structs, and builds, checks and
 * moves the object keys of its files. Reading is all or nothing: a helper that meets the wrong
 * type throws Shape, and ParseMedia or ParseSteps catches it and returns an empty value. Encoding
 * leaves out most fields that hold their default, which reading then restores. The key functions
 * share the folder from ExperimentPrefix and report bad input as KeyError, which reaches the
 * caller. ForeignReference applies the folder rule to parsed media and steps together.
 */
#include "pkg/experimentmedia/media.h"

#include <nlohmann/json.hpp>

#include "pkg/text/text.h"

namespace orvella::experimentmedia {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A document of the wrong shape: the whole read gives the empty value.
struct Shape {};

// A member of an object: the exact key, else the first key equal without regard to ASCII case.
const json* Member(const json& obj, std::string_view key) {
  // An exact key settles the matter even when its value is null; a variant in other case is then
  // not consulted. Without an exact key, the members are walked in sorted key order, not document
  // order, so "TITLE" wins over "Title" wherever they stand in the text.
  auto it = obj.find(key);
  if (it != obj.end()) return it->is_null() ? nullptr : &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m) {
    if (text::EqualFold(m.key(), key)) return m->is_null() ? nullptr : &m.value();
  }
  return nullptr;
}

void ReadText(const json& obj, std::string_view key, std::string& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return;
  if (!v->is_string()) throw Shape{};
  out = v->get<std::string>();
}

// Unlike the reals, a number written as 2.0 is refused here, and through Shape it empties the
// whole document being read.
void ReadInt(const json& obj, std::string_view key, int64_t& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return;
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
  } else if (v->is_number_unsigned() && v->get<uint64_t>() <= INT64_MAX) {
    out = static_cast<int64_t>(v->get<uint64_t>());
  } else {
    throw Shape{};
  }
}

void ReadReal(const json& obj, std::string_view key, double& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return;
  if (!v->is_number()) throw Shape{};
  out = v->get<double>();
}

void ReadBool(const json& obj, std::string_view key, bool& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return;
  if (!v->is_boolean()) throw Shape{};
  out = v->get<bool>();
}

void ReadAssetFields(const json& obj, Asset& a) {
  ReadText(obj, "bucket", a.bucket);
  ReadText(obj, "object_key", a.object_key);
  ReadText(obj, "content_type", a.content_type);
  ReadInt(obj, "size_bytes", a.size_bytes);
  ReadText(obj, "file_name", a.file_name);
}

void ReadAsset(const json& obj, std::string_view key, std::optional<Asset>& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return;
  if (!v->is_object()) throw Shape{};
  // An empty object still sets the optional, with blank fields; only an absent or null key leaves
  // it unset.
  Asset a;
  ReadAssetFields(*v, a);
  out = a;
}

json Parse(std::string_view text) {
  if (text.empty()) throw Shape{};
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw Shape{};
  return j;
}

void PutAssetFields(ojson& j, const Asset& a) {
  // Bucket and key are written even when blank, while the other fields are dropped at their
  // default. Reading a dropped field gives the same default, so nothing is lost on the way back.
  j["bucket"] = a.bucket;
  j["object_key"] = a.object_key;
  if (!a.content_type.empty()) j["content_type"] = a.content_type;
  if (a.size_bytes != 0) j["size_bytes"] = a.size_bytes;
  if (!a.file_name.empty()) j["file_name"] = a.file_name;
}

ojson AssetJSON(const Asset& a) {
  ojson j = ojson::object();
  PutAssetFields(j, a);
  return j;
}

Step ReadStep(const json& v) {
  Step s;
  // A null entry becomes a default step instead of failing, so the steps after it keep their
  // index.
  if (v.is_null()) return s;
  if (!v.is_object()) throw Shape{};
  ReadInt(v, "order", s.order);
  ReadText(v, "title", s.title);
  ReadText(v, "description", s.description);
  ReadAsset(v, "image", s.image);
  ReadText(v, "flash_hint_text", s.flash_hint_text);
  ReadText(v, "operation_hint_text", s.operation_hint_text);
  ReadReal(v, "flash_deduct_score", s.flash_deduct_score);
  ReadReal(v, "view_hint_deduct_score", s.view_hint_deduct_score);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The media is built locally and returned only at the end, so a wrong type in the last key read
// also discards the images and videos already collected.
Media ParseMedia(std::string_view text) {
  try {
    json j = Parse(text);
    if (j.is_null()) return {};
    if (!j.is_object()) throw Shape{};
    Media m;
    ReadAsset(j, "info_image", m.info_image);
    ReadAsset(j, "answer_card_image", m.answer_card_image);
    if (const json* list = Member(j, "demo_videos")) {
      if (!list->is_array()) throw Shape{};
      for (const json& v : *list) {
        DemoVideo d;
        if (!v.is_null()) {
          if (!v.is_object()) throw Shape{};
          ReadText(v, "id", d.id);
          ReadText(v, "title", d.title);
          ReadReal(v, "autoplay_deduct_score", d.autoplay_deduct_score);
          // A video's file fields lie directly in the video object, beside id and title, not in a
          // nested object as for the images. EncodeMedia writes them back the same way.
          ReadAssetFields(v, d.asset);
        }
        m.demo_videos.push_back(std::move(d));
      }
    }
    ReadBool(j, "demo_autoplay_enabled", m.demo_autoplay_enabled);
    return m;
  } catch (const Shape&) {
    return {};
  }
}

std::string EncodeMedia(const Media& m) {
  ojson j = ojson::object();
  if (m.info_image) j["info_image"] = AssetJSON(*m.info_image);
  if (m.answer_card_image) j["answer_card_image"] = AssetJSON(*m.answer_card_image);
  if (!m.demo_videos.empty()) {
    ojson list = ojson::array();
    for (const DemoVideo& d : m.demo_videos) {
      ojson v = ojson::object();
      v["id"] = d.id;
      if (!d.title.empty()) v["title"] = d.title;
      if (d.autoplay_deduct_score != 0) v["autoplay_deduct_score"] = d.autoplay_deduct_score;
      PutAssetFields(v, d.asset);
      list.push_back(std::move(v));
    }
    j["demo_videos"] = std::move(list);
  }
  if (m.demo_autoplay_enabled) j["demo_autoplay_enabled"] = true;
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw from dump. Other non-ASCII text is written unescaped, and -1 gives compact output.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// An unreadable document counts as having no video, because ParseMedia returns empty media for it.
bool HasDemoVideo(std::string_view media_json) {
  return !ParseMedia(media_json).demo_videos.empty();
}

std::vector<Step> ParseSteps(std::string_view text) {
  try {
    json j = Parse(text);
    if (!j.is_array()) return {};
    std::vector<Step> out;
    out.reserve(j.size());
    for (const json& v : j) out.push_back(ReadStep(v));
    return out;
  } catch (const Shape&) {
    return {};
  }
}

std::string EncodeSteps(const std::vector<Step>& steps) {
  ojson list = ojson::array();
  for (const Step& s : steps) {
    ojson v = ojson::object();
    v["order"] = s.order;
    v["title"] = s.title;
    if (!s.description.empty()) v["description"] = s.description;
    if (s.image) v["image"] = AssetJSON(*s.image);
    if (!s.flash_hint_text.empty()) v["flash_hint_text"] = s.flash_hint_text;
    if (!s.operation_hint_text.empty()) v["operation_hint_text"] = s.operation_hint_text;
    if (s.flash_deduct_score != 0) v["flash_deduct_score"] = s.flash_deduct_score;
    if (s.view_hint_deduct_score != 0) v["view_hint_deduct_score"] = s.view_hint_deduct_score;
    list.push_back(std::move(v));
  }
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ExperimentPrefix(int64_t experiment_id) {
  return "experiments/" + std::to_string(experiment_id) + "/";
}

void ValidateObjectKey(int64_t experiment_id, std::string_view object_key) {
  if (!StartsWith(object_key, ExperimentPrefix(experiment_id))) {
    throw KeyError("invalid object key for experiment");
  }
}

RewrittenKey RewriteObjectKey(std::string_view object_key, int64_t source_id, int64_t target_id) {
  const std::string target = ExperimentPrefix(target_id);
  // Testing the target first makes a repeated move harmless: the key comes back unchanged with the
  // flag true.
  if (StartsWith(object_key, target)) return {std::string(object_key), true};
  const std::string source = ExperimentPrefix(source_id);
  if (!StartsWith(object_key, source)) throw KeyError("object key prefix mismatch");
  // Moving "experiments/3/info/a.png" from 3 to 9 cuts off "experiments/3/" and gives
  // "experiments/9/info/a.png".
  return {target + std::string(object_key.substr(source.size())), false};
}

// The extension is appended as given and must bring its own dot, as the results of ExtensionFor
// do. The step index is needed for step images only and ignored for other types. Experiment 5,
// step index 2, uuid "u" and ".png" give "experiments/5/steps/2/u.png".
std::string BuildObjectKey(int64_t experiment_id, std::string_view asset_type,
                           std::string_view uuid, std::string_view ext,
                           std::optional<int64_t> step_index) {
  std::string folder;
  if (asset_type == kDemoVideo) {
    folder = "demo-videos/";
  } else if (asset_type == kInfoImage) {
    folder = "info/";
  } else if (asset_type == kAnswerCard) {
    folder = "answer-card/";
  } else if (asset_type == kStepImage) {
    if (!step_index) throw KeyError("step_index required");
    folder = "steps/" + std::to_string(*step_index) + "/";
  } else {
    throw KeyError("invalid asset_type");
  }
  return ExperimentPrefix(experiment_id) + folder + std::string(uuid) + std::string(ext);
}

std::string ExtensionFor(std::string_view file_name, std::string_view content_type) {
  const size_t dot = file_name.rfind('.');
  const size_t sep = file_name.find_last_of("/\\");
  // The dot counts only after the last separator, so that a dot in a folder name is not taken for
  // an extension: "a.b/c" falls through to the content type, while "a/b.tar.gz" gives ".gz". A
  // name with an extension takes precedence over the content type.
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    return std::string(file_name.substr(dot));
  }
  if (content_type == "image/png") return ".png";
  if (content_type == "image/jpeg") return ".jpg";
  if (content_type == "image/webp") return ".webp";
  if (content_type == "video/mp4") return ".mp4";
  if (content_type == "video/webm") return ".webm";
  return ".bin";
}

// Accepts an asset only in the expected bucket and under the experiment's folder, with something
// after the folder's slash; the bare folder is refused.
bool ReferenceAllowed(int64_t experiment_id, const Asset& a) {
  const std::string prefix = ExperimentPrefix(experiment_id);
  if (a.bucket != kBucket || !StartsWith(a.object_key, prefix) ||
      a.object_key.size() == prefix.size()) {
    return false;
  }
  // No segment may climb out of the folder.
  std::string_view rest(a.object_key);
  rest.remove_prefix(prefix.size());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    // Without a further slash, find gives npos and substr takes all that is left, so the last
    // segment is checked too before the loop ends. Whole segments are compared: "info/../x" is
    // refused at its second segment, while "a..b" is an ordinary name.
    std::string_view segment = rest.substr(0, slash);
    if (segment == ".." || segment == ".") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

// Returns the path of the first reference that ReferenceAllowed refuses, or none when all pass.
// Images that are not set are skipped.
std::optional<std::string> ForeignReference(int64_t experiment_id, const Media& media,
                                            const std::vector<Step>& steps) {
  if (media.info_image && !ReferenceAllowed(experiment_id, *media.info_image)) {
    return "media.info_image";
  }
  if (media.answer_card_image && !ReferenceAllowed(experiment_id, *media.answer_card_image)) {
    return "media.answer_card_image";
  }
  for (size_t i = 0; i < media.demo_videos.size(); ++i) {
    // A video's asset is not optional, so a video with a blank key is reported here, where a
    // missing image would be passed over.
    if (!ReferenceAllowed(experiment_id, media.demo_videos[i].asset)) {
      return "media.demo_videos[" + std::to_string(i) + "]";
    }
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].image && !ReferenceAllowed(experiment_id, *steps[i].image)) {
      // The number is the zero-based place in the list, not the step's own order field.
      return "steps[" + std::to_string(i) + "].image";
    }
  }
  return std::nullopt;
}

}  // namespace orvella::experimentmedia
