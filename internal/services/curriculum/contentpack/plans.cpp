// Lesson plan sections in their portable form: uploaded videos as files beside the plan in the
// pack ("pack:files/001.mp4"), experiments by name.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"

namespace orvella::contentpack {
namespace fs = std::filesystem;

namespace {

constexpr char kPack[] = "pack:";

// The sections as a list of objects; "" is no sections. Anything else is refused, so a plan is
// never written with its sections lost.
ojson ParseSections(const std::string& raw) {
  // Blank text and, further down, a JSON null both give an empty array, so the callers loop over
  // nothing and write "[]" back.
  if (text::TrimSpace(raw).empty()) return ojson::array();
  ojson s;
  try {
    s = ojson::parse(raw);
  } catch (const std::exception&) {
    throw std::runtime_error("sections_json 无效");
  }
  if (s.is_null()) return ojson::array();
  if (!s.is_array()) throw std::runtime_error("sections_json 无效");
  // The callers read and set members by key, which the JSON library refuses on a string or a
  // number, so one bad element refuses the whole text here.
  for (const auto& sec : s) {
    if (!sec.is_object()) throw std::runtime_error("sections_json 无效");
  }
  return s;
}

// The extension with its dot, taken from the last path part alone: "files/001.mp4" gives ".mp4",
// while "a.b/c" gives "" because its dot lies in a folder name.
std::string ExtOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(last.substr(dot));
}

// Every uploaded video of the sections: the section itself and its review videos.
template <class F>
void ForEachUpload(ojson& sections, F f) {
  for (ojson& sec : sections) {
    // f gets the object itself, not a copy, so what it changes or erases lands in the sections
    // that are dumped afterwards.
    auto one = [&f](ojson& v) {
      if (Str(v, "video_source") == "upload") f(v);
    };
    one(sec);
    if (auto it = sec.find("review_videos"); it != sec.end() && it->is_array()) {
      for (ojson& rv : *it) {
        if (rv.is_object()) one(rv);
      }
    }
  }
}

std::string ContentTypeOf(const std::string& ext) {
  const std::string e = text::ToLower(ext);
  if (e == ".jpg" || e == ".jpeg") return "image/jpeg";
  if (e == ".png") return "image/png";
  if (e == ".mp4") return "video/mp4";
  if (e == ".webm") return "video/webm";
  return "application/octet-stream";
}

}  // namespace

// Runs the parse for its exceptions alone and drops the result.
void CheckSections(const std::string& sections_json) { ParseSections(sections_json); }

// Works on a parsed copy in two passes, experiment names first and video files second, and returns
// the new text. A failed name lookup is skipped, but a failed copy throws and ends the export of
// the plan.
std::string PrepareLessonPlanSectionsForExport(Catalogue& c, const std::string& plan_name,
                                               const std::string& sections_json,
                                               const fs::path& plan_dir) {
  ojson sections = ParseSections(sections_json);
  for (ojson& sec : sections) {
    auto it = sec.find("experiment_id");
    if (it == sec.end() || !it->is_number_integer() || it->get<int64_t>() <= 0) continue;
    try {
      // The right side is evaluated first, so `it` is read before the insert. Adding a member to
      // an ordered object can move the others, so `it` must not be used after this line.
      sec["experiment_name"] = repository::GetExperiment(c.store, it->get<int64_t>()).name;
    } catch (const std::exception& e) {
      repository::SkipStep("read section experiment name", e,
                           {{"experiment_id", it->get<int64_t>()}});
      // an experiment gone from this node travels without its name
    }
  }
  // One counter for the whole plan, raised only for videos that are copied, so the file names have
  // no gaps.
  int n = 0;
  ForEachUpload(sections, [&](ojson& v) {
    const std::string key = text::TrimSpace(Str(v, "video_object_key"));
    if (key.empty()) return;
    // Dropped before the test below, so an upload that keeps its key loses its play_url too.
    v.erase("play_url");
    // Only this node's uploads of lesson plans travel as files.
    if (key.starts_with(kPack) || !key.starts_with("lesson-plans/")) return;
    // The key's own extension wins, then that of the file name, then ".mp4": key
    // "lesson-plans/7/abc" with file name "intro.webm" becomes "001.webm".
    std::string ext = ExtOf(key);
    if (ext.empty()) ext = ExtOf(Str(v, "video_file_name"));
    if (ext.empty()) ext = ".mp4";
    char num[16];
    std::snprintf(num, sizeof num, "%03d", ++n);
    const std::string name = num + ext;
    // Made only when there is a file to put in it; a folder that already exists is no error.
    fs::create_directories(plan_dir / "files");
    try {
      CopyObjectToFile(c.minio, kMediaBucket, key, plan_dir / "files" / name);
    } catch (const std::exception& e) {
      const std::string what = e.what();
      // A failure that begins with "read: " gets the plan's name in place of that six-character
      // prefix; others pass on unchanged.
      if (what.starts_with("read: ")) {
        throw std::runtime_error("教案 " + plan_name + " 读取媒体: " + what.substr(6));
      }
      throw;
    }
    v["video_object_key"] = std::string(kPack) + "files/" + name;
  });
  return sections.dump();
}

// The reverse of the export. The plan's ID must be known beforehand because the new object keys
// contain it. An experiment name is sought in `names` first and in the store only when it is not
// there.
std::string ImportLessonPlanMediaAndRemap(const Reader& r, int64_t plan_id,
                                          const std::string& sections_json,
                                          const std::string& media_rel,
                                          const std::map<std::string, int64_t>& names) {
  ojson sections = ParseSections(sections_json);
  for (ojson& sec : sections) {
    const std::string name = text::TrimSpace(Str(sec, "experiment_name"));
    std::optional<int64_t> id;
    if (!name.empty()) {
      if (auto it = names.find(name); it != names.end()) {
        id = it->second;
      } else {
        id = FindExperimentIDByName(r.store, name);
      }
    }
    // The ID in the pack belongs to the exporting node, where the same number may mean another
    // experiment. It is therefore replaced by the one found by name or removed, never kept.
    if (id) {
      sec["experiment_id"] = *id;
    } else {
      sec.erase("experiment_id");
    }
  }
  ForEachUpload(sections, [&](ojson& v) {
    const std::string key = Str(v, "video_object_key");
    if (!key.starts_with(kPack)) return;
    // sizeof counts the closing NUL, hence the minus one: five characters go and
    // "pack:files/001.mp4" leaves "files/001.mp4".
    std::string path = key.substr(sizeof kPack - 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    InsideFile f;
    try {
      const auto inside = CleanInside(path);
      // Thrown inside the try so that a path CleanInside refuses is reported in the same words as
      // a file that cannot be opened.
      if (!inside) throw std::runtime_error("no such file or directory");
      f = OpenInside(r.root, JoinRel(media_rel, *inside));
    } catch (const std::exception& e) {
      throw std::runtime_error("缺少教案媒体 " + path + ": " + e.what());
    }
    std::string ext = ExtOf(path);
    if (ext.empty()) ext = ExtOf(Str(v, "video_file_name"));
    if (ext.empty()) ext = ".mp4";
    // A fresh UUID gives each upload its own key, so a repeated import overwrites nothing. The
    // "lesson-plans/" prefix is also what lets a later export copy the video.
    const std::string new_key =
        "lesson-plans/" + std::to_string(plan_id) + "/sections/" + crypto::Uuid4() + ext;
    try {
      PutFileObject(r.minio, new_key, f, ContentTypeOf(ext));
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("上传教案媒体: ") + e.what());
    }
    v["video_object_key"] = new_key;
    v.erase("play_url");
  });
  return sections.dump();
}

}  // namespace orvella::contentpack
