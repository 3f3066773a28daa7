// The ZIP archive of an experiment: writing it from the store and the object store, reading it
// back into a new draft.
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/skipped_step.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/roster/semesters.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"

namespace orvella::experimentmedia {
namespace {

using ojson = nlohmann::ordered_json;
namespace repo = repository;

// Object store calls of the bundle: one object copied in or out, one removed.
constexpr std::chrono::minutes kBundleCopyTimeout{30};
constexpr std::chrono::seconds kBundleRemoveTimeout{30};

// ---- The document

// RFC 3339 in the server's local offset.
std::string LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return text::FormatRFC3339(now, static_cast<int>(tm.tm_gmtoff));
}

ojson Raw(const std::string& s, const char* empty) {
  const std::string& v = (s.empty() || s == "null") ? std::string(empty) : s;
  return ojson::parse(v);
}

void PutText(ojson& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}

std::string BuildDocument(repo::Store& store, const repo::Experiment& e, const Media& media,
                          const std::vector<Step>& steps) {
  ojson x;
  x["name"] = e.name;
  x["subject"] = e.subject;
  x["grade_level"] = e.grade_level;
  PutText(x, "grade", e.grade);
  if (e.semester_id && *e.semester_id > 0) {
    try {
      PutText(x, "semester_name", repo::GetSchoolSemester(store, *e.semester_id).name);
    } catch (const std::exception& err) {
      repository::SkipStep("read experiment semester", err, {{"semester_id", *e.semester_id}});
      // A semester that cannot be read is left out.
    }
  }
  PutText(x, "status", e.status);
  x["summary"] = e.summary;
  x["purpose"] = e.purpose;
  x["principle"] = e.principle;
  PutText(x, "video_category", e.video_category);
  x["eyepiece_enabled"] = e.eyepiece_enabled;
  x["camera_requirements_json"] = Raw(e.camera_requirements_json, repo::kDefaultCameraRequirements);
  x["steps_json"] = ojson::parse(EncodeSteps(steps));
  x["media_json"] = ojson::parse(EncodeMedia(media));
  x["flow_json"] = Raw(e.flow_json, repo::kEmptyFlow);
  x["rubric_json"] = Raw(e.rubric_json, "[]");
  PutText(x, "resource_code", e.resource_code);
  PutText(x, "base_name", e.base_name);
  PutText(x, "unit", e.unit);
  PutText(x, "difficulty", e.difficulty);
  PutText(x, "class_type", e.class_type);
  PutText(x, "safety_level", e.safety_level);
  if (e.duration_minutes != 0) x["duration_minutes"] = e.duration_minutes;
  x["tags_json"] = Raw(e.tags_json, "[]");
  x["teacher_guide_json"] = Raw(e.teacher_guide_json, "{}");
  x["student_guide_json"] = Raw(e.student_guide_json, "{}");
  x["student_report_json"] = Raw(e.student_report_json, "{}");
  x["materials_json"] = Raw(e.materials_json, "{}");
  x["variants_json"] = Raw(e.variants_json, "[]");
  PutText(x, "resource_source", e.resource_source);

  ojson doc;
  doc["format_version"] = kBundleFormatVersion;
  doc["exported_at"] = LocalNow();
  doc["experiment"] = std::move(x);
  std::vector<repo::EquipmentLink> links;
  try {
    links = repo::ListExperimentEquipment(store, e.id);
  } catch (const std::exception& err) {
    repository::SkipStep("read experiment equipment", err, {{"experiment_id", e.id}});
    // A failed read writes no equipment.
  }
  if (!links.empty()) {
    ojson list = ojson::array();
    for (const repo::EquipmentLink& l : links) {
      list.push_back(ojson{{"name", l.name},
                           {"code", l.code},
                           {"subject", l.subject},
                           {"category", l.category},
                           {"unit", l.unit},
                           {"quantity", l.quantity},
                           {"sort_order", l.sort_order}});
    }
    doc["equipment"] = std::move(list);
  }
  return doc.dump(2);
}

// Reading a member of a known type; a member of another type fails the document.
struct Reader {
  const nlohmann::json& o;
  const nlohmann::json* Member(const char* key) const {
    auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
  }
  [[noreturn]] static void Wrong(const char* key, const char* type) {
    throw BundleError(std::string("invalid experiment.json: field \"") + key + "\" must be " +
                      type);
  }
  void Text(const char* key, std::string& out) const {
    if (const auto* v = Member(key)) {
      if (!v->is_string()) Wrong(key, "a string");
      out = v->get<std::string>();
    }
  }
  template <class I>
  void Int(const char* key, I& out) const {
    if (const auto* v = Member(key)) {
      if (!v->is_number_integer()) Wrong(key, "an integer");
      out = v->get<I>();
    }
  }
  void Bool(const char* key, bool& out) const {
    if (const auto* v = Member(key)) {
      if (!v->is_boolean()) Wrong(key, "a boolean");
      out = v->get<bool>();
    }
  }
  void Raw(const char* key, std::string& out) const {
    if (const auto* v = Member(key)) out = v->dump();
  }
};

}  // namespace

ExperimentDocument ParseExperimentDocument(const std::string& text, bool bundle_keys) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw BundleError(std::string("invalid experiment.json: ") + e.what());
  }
  if (web::JSONHoldsNUL(text)) {
    throw BundleError("invalid experiment.json: " + std::string(web::kNULInJSON));
  }
  if (!root.is_object()) throw BundleError("invalid experiment.json: not an object");
  ExperimentDocument p;
  Reader{root}.Int("format_version", p.format_version);
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* x = Reader{root}.Member("experiment");
  if (x && !x->is_object()) Reader::Wrong("experiment", "an object");
  const Reader r{x ? *x : kEmpty};
  int64_t semester_id = 0;
  r.Int("semester_id", semester_id);  // never used
  for (auto [key, out] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"name", &p.name},
           {"subject", &p.subject},
           {"grade_level", &p.grade_level},
           {"grade", &p.grade},
           {"status", &p.status},
           {"summary", &p.summary},
           {"purpose", &p.purpose},
           {"principle", &p.principle},
           {"video_category", &p.video_category}}) {
    r.Text(key, *out);
  }
  r.Bool("eyepiece_enabled", p.eyepiece_enabled);
  for (auto [key, out] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"camera_requirements_json", &p.camera_requirements_json},
           {"steps_json", &p.steps_json},
           {"media_json", &p.media_json},
           {"flow_json", &p.flow_json},
           {"rubric_json", &p.rubric_json}}) {
    r.Raw(key, *out);
  }
  if (!bundle_keys) return p;
  for (auto [key, out] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"semester_name", &p.semester_name},
           {"resource_code", &p.resource_code},
           {"base_name", &p.base_name},
           {"unit", &p.unit},
           {"difficulty", &p.difficulty},
           {"class_type", &p.class_type},
           {"safety_level", &p.safety_level},
           {"resource_source", &p.resource_source}}) {
    r.Text(key, *out);
  }
  r.Int("duration_minutes", p.duration_minutes);
  for (auto [key, out] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"tags_json", &p.tags_json},
           {"teacher_guide_json", &p.teacher_guide_json},
           {"student_guide_json", &p.student_guide_json},
           {"student_report_json", &p.student_report_json},
           {"materials_json", &p.materials_json},
           {"variants_json", &p.variants_json}}) {
    r.Raw(key, *out);
  }
  if (const auto* eq = Reader{root}.Member("equipment")) {
    if (!eq->is_array()) Reader::Wrong("equipment", "a list");
    for (const nlohmann::json& item : *eq) {
      if (!item.is_object()) Reader::Wrong("equipment", "a list of objects");
      const Reader ir{item};
      repo::EquipmentSnapshot s;
      ir.Text("name", s.name);
      ir.Text("code", s.code);
      ir.Text("subject", s.subject);
      ir.Text("category", s.category);
      ir.Text("unit", s.unit);
      ir.Int("quantity", s.quantity);
      ir.Int("sort_order", s.sort_order);
      p.equipment.push_back(std::move(s));
    }
  }
  return p;
}

namespace {

// ---- The archive

std::string ZipText(zip_error_t* ze) { return zip_error_strerror(ze); }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string Normalize(std::string name) {
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  return name;
}

// Names that would climb out of a folder or start at a root.
bool UnsafeName(const std::string& n) {
  if (n.empty() || n.front() == '/') return true;
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return true;
  size_t at = 0;
  while (at <= n.size()) {
    size_t slash = n.find('/', at);
    if (slash == std::string::npos) slash = n.size();
    if (n.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
    at = slash + 1;
  }
  return false;
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Entries carry no modification time: the DOS time and date of every local header and central
// directory record become zero (the archive library always writes a time of its own).
void ZeroEntryTimes(const std::filesystem::path& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) throw std::runtime_error("write zip: reopen failed");
  const auto size = static_cast<size_t>(std::filesystem::file_size(path));
  const size_t tail_len = std::min<size_t>(size, 22 + 65535);
  std::string tail(tail_len, '\0');
  f.seekg(static_cast<std::streamoff>(size - tail_len));
  f.read(tail.data(), static_cast<std::streamsize>(tail_len));
  const size_t eocd = tail.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) {
    throw std::runtime_error("write zip: no end of central directory");
  }
  const uint32_t count = Le(tail, eocd + 10, 2);
  const uint32_t cd_size = Le(tail, eocd + 12, 4);
  const uint32_t cd_offset = Le(tail, eocd + 16, 4);
  if (cd_offset == 0xffffffffu || static_cast<uint64_t>(cd_offset) + cd_size > size) return;
  std::string cd(cd_size, '\0');
  f.seekg(cd_offset);
  f.read(cd.data(), cd_size);
  const char zero[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (uint32_t i = 0; i < count && at + 46 <= cd.size(); ++i) {
    if (Le(cd, at, 4) != 0x02014b50u) break;
    const uint32_t local = Le(cd, at + 42, 4);
    f.seekp(static_cast<std::streamoff>(cd_offset + at + 12));
    f.write(zero, 4);
    if (local != 0xffffffffu && local + 14u <= size) {
      f.seekp(static_cast<std::streamoff>(local) + 10);
      f.write(zero, 4);
    }
    at += 46 + Le(cd, at + 28, 2) + Le(cd, at + 30, 2) + Le(cd, at + 32, 2);
  }
  f.flush();
  if (!f) throw std::runtime_error("write zip: rewrite failed");
}

const char* AssetTypeOf(size_t slot_kind) {
  static const char* kinds[] = {kInfoImage, kAnswerCard, kDemoVideo, kStepImage};
  return kinds[slot_kind];
}

}  // namespace

void WriteExportZIP(const s3::Client& s3, repo::Store& store, int64_t experiment_id,
                    const std::filesystem::path& out) {
  const repo::Experiment e = repo::GetExperiment(store, experiment_id);
  Media media = ParseMedia(e.media_json);
  std::vector<Step> steps = ParseSteps(e.steps_json);
  const std::vector<BundleAsset> assets = CollectBundleAssets(e.id, media, steps);

  int err = 0;
  ZipPtr za(zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = "create zip: " + ZipText(&ze);
    zip_error_fini(&ze);
    throw std::runtime_error(msg);
  }
  auto add = [&](const std::string& name, zip_source_t* src) {
    if (src == nullptr) throw std::runtime_error("zip source: " + ZipText(zip_get_error(za.get())));
    const zip_int64_t idx = zip_file_add(za.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      throw std::runtime_error("zip add " + name + ": " + ZipText(zip_get_error(za.get())));
    }
    zip_set_file_compression(za.get(), idx, ZIP_CM_DEFLATE, 0);
  };

  ScratchDir scratch;
  for (size_t n = 0; n < assets.size(); ++n) {
    const BundleAsset& a = assets[n];
    const std::filesystem::path file = scratch.File(std::to_string(n + 1));
    try {
      s3.FGetObject(a.bucket, a.object_key, file.string(), {}, s3::After(kBundleCopyTimeout));
    } catch (const std::exception& ex) {
      if (s3::IsUnavailable(ex)) throw s3::Unavailable();
      throw std::runtime_error("read " + a.object_key + ": " + ex.what());
    }
    add(a.entry_name, zip_source_file(za.get(), file.c_str(), 0, -1));
  }

  RewriteBundleRefs(e.id, media, steps, assets);
  const std::string doc = BuildDocument(store, e, media, steps);
  add("experiment.json", zip_source_buffer(za.get(), doc.data(), doc.size(), 0));
  // The archive is compressed and written as it closes: slow work, on the blocking pool in a fiber.
  fiber::Offload([&] {
    if (zip_close(za.get()) != 0) {
      throw std::runtime_error("write zip: " + ZipText(zip_get_error(za.get())));
    }
    (void)za.release();  // closed
    ZeroEntryTimes(out);
  });
}

UnpackedBundle UnpackBundle(std::string_view data, const BundleLimits& limits,
                            const ScratchDir& scratch) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &ze);
  ZipPtr za(src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr);
  if (!za) {
    if (src) zip_source_free(src);
    std::string msg = "invalid zip: " + ZipText(&ze);
    zip_error_fini(&ze);
    throw BundleError(msg);
  }
  zip_error_fini(&ze);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count > limits.max_entries) {
    throw BundleError("too many zip entries: at most " + std::to_string(limits.max_entries));
  }
  // Names and declared sizes first: nothing is unpacked from an archive that is refused.
  struct Entry {
    zip_uint64_t index;
    std::string raw_name;
    std::string name;
    bool document;
  };
  std::vector<Entry> wanted;
  int64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      throw BundleError("invalid zip: " + ZipText(zip_get_error(za.get())));
    }
    const std::string raw = st.name;
    const std::string name = Normalize(raw);
    if (UnsafeName(name)) throw BundleError("unsafe zip entry name: " + raw);
    const bool document = name == "experiment.json";
    if (!document && !name.starts_with("files/")) continue;
    const int64_t size = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : 0;
    const int64_t bound = document ? limits.max_document_bytes : limits.max_entry_bytes;
    if (size > bound) throw BundleError("zip entry too large: " + raw);
    declared_total += size;
    if (declared_total > limits.max_total_bytes) {
      throw BundleError("zip content too large: at most " + std::to_string(limits.max_total_bytes) +
                        " bytes");
    }
    wanted.push_back({static_cast<zip_uint64_t>(i), raw, name, document});
  }

  // Then the content, counted as it is inflated: declared sizes may lie.
  UnpackedBundle out;
  int64_t total = 0;
  std::vector<char> buf(1 << 16);
  for (const Entry& w : wanted) {
    zip_file_t* zf = zip_fopen_index(za.get(), w.index, 0);
    if (zf == nullptr) {
      throw BundleError("read zip entry " + w.raw_name + ": " + ZipText(zip_get_error(za.get())));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(zf, zip_fclose);
    const int64_t bound = w.document ? limits.max_document_bytes : limits.max_entry_bytes;
    const std::filesystem::path file = scratch.File("in" + std::to_string(w.index));
    std::ofstream os;
    std::string doc;
    if (!w.document) {
      os.open(file, std::ios::binary | std::ios::trunc);
      if (!os) throw std::runtime_error("scratch file: " + std::string(std::strerror(errno)));
    }
    int64_t size = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
      if (got < 0) {
        throw BundleError("read zip entry " + w.raw_name + ": " + ZipText(zip_file_get_error(zf)));
      }
      if (got == 0) break;
      size += got;
      total += got;
      if (size > bound) throw BundleError("zip entry too large: " + w.raw_name);
      if (total > limits.max_total_bytes) {
        throw BundleError("zip content too large: at most " +
                          std::to_string(limits.max_total_bytes) + " bytes");
      }
      if (w.document) {
        doc.append(buf.data(), static_cast<size_t>(got));
      } else {
        os.write(buf.data(), got);
        if (!os) throw std::runtime_error("scratch file: write failed");
      }
    }
    if (w.document) {
      out.document = std::move(doc);
      out.has_document = true;
    } else {
      os.close();
      out.files[w.name] = file;
    }
  }
  return out;
}

repo::Experiment ImportFromZIP(const s3::Client& s3, repo::Store& store, std::string_view data,
                               std::optional<int64_t> creator, const BundleLimits& limits) {
  ScratchDir scratch;
  const UnpackedBundle bundle = UnpackBundle(data, limits, scratch);
  if (!bundle.has_document || bundle.document.empty()) {
    throw BundleError("missing experiment.json in zip");
  }
  const ExperimentDocument p = ParseExperimentDocument(bundle.document, true);
  if (p.format_version != 2 && p.format_version != 3) {
    throw BundleError("unsupported format_version");
  }
  const std::string name = text::TrimSpace(p.name);
  if (name.empty()) throw BundleError("experiment.name required");

  Media media = ParseMedia(p.media_json);
  std::vector<Step> steps = ParseSteps(p.steps_json);
  std::vector<std::string> names;
  for (const auto& [n, _] : bundle.files) names.push_back(n);
  RepairEmptyBundleRefs(media, steps, names);
  // Only what the archive itself carries becomes a reference of the new experiment; every
  // bundle reference must name a file of the archive before anything is written.
  KeepReferences(media, steps,
                 [](const Asset& a) { return a.object_key.starts_with(kBundlePrefix); });
  auto entry_of = [](const Asset& a) {
    return Normalize(a.object_key.substr(std::strlen(kBundlePrefix)));
  };
  {
    std::optional<std::string> missing;
    KeepReferences(media, steps, [&](const Asset& a) {
      if (!missing && !bundle.files.contains(entry_of(a))) missing = entry_of(a);
      return true;
    });
    if (missing) throw BundleError("missing bundle file " + *missing);
  }

  repo::ExperimentInput in;
  in.name = name;
  in.subject = p.subject;
  in.grade_level = p.grade_level;
  in.grade = p.grade;
  in.summary = p.summary;
  in.purpose = p.purpose;
  in.principle = p.principle;
  in.video_category = repo::NormalizeVideoCategory(p.video_category);
  in.eyepiece_enabled = p.eyepiece_enabled;
  in.steps_json = EncodeSteps(steps);
  in.media_json = EncodeMedia(media);
  const repo::Experiment draft = repo::CreateExperiment(store, in, creator);

  // Upload the files, then point the draft at them. A failure here removes the draft and the
  // objects already stored, so a refused import leaves nothing behind.
  std::vector<std::string> uploaded;
  try {
    auto upload = [&](Asset& a, size_t kind, std::optional<int64_t> step) {
      const std::string entry = entry_of(a);
      const std::filesystem::path& file = bundle.files.at(entry);
      const std::string key = BuildObjectKey(draft.id, AssetTypeOf(kind), crypto::Uuid4(),
                                             ExtensionFor(entry, a.content_type), step);
      s3::PutOptions opt;
      opt.content_type = a.content_type.empty() ? "application/octet-stream" : a.content_type;
      try {
        s3.FPutObject(kBucket, key, file.string(), opt, s3::After(kBundleCopyTimeout));
      } catch (const std::exception& ex) {
        if (s3::IsUnavailable(ex)) throw s3::Unavailable();
        throw BundleError("upload " + entry + ": " + ex.what());
      }
      uploaded.push_back(key);
      a.bucket = kBucket;
      a.object_key = key;
      a.size_bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    };
    if (media.info_image) upload(*media.info_image, 0, std::nullopt);
    if (media.answer_card_image) upload(*media.answer_card_image, 1, std::nullopt);
    for (DemoVideo& v : media.demo_videos) upload(v.asset, 2, std::nullopt);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].image) upload(*steps[i].image, 3, static_cast<int64_t>(i));
    }
    in.steps_json = EncodeSteps(steps);
    in.media_json = EncodeMedia(media);
    repo::UpdateExperiment(store, draft.id, in);
    if (!p.rubric_json.empty() && p.rubric_json != "null") {
      repo::UpdateExperimentRubric(store, draft.id, p.rubric_json);
    }
  } catch (...) {
    // The import's own failure is what goes back; a failed clean-up only leaves a trace here.
    try {
      repo::DeleteExperiment(store, draft.id);
    } catch (const std::exception& e) {
      log::Warn("remove draft of failed import",
                {{"experiment_id", draft.id}, {"error", std::string(e.what())}});
    }
    for (const std::string& key : uploaded) {
      try {
        s3.RemoveObject(kBucket, key, s3::After(kBundleRemoveTimeout));
      } catch (const std::exception& e) {
        log::Warn("remove object of failed import",
                  {{"object_key", key}, {"error", std::string(e.what())}});
      }
    }
    throw;
  }

  // The rest is best effort: a part that fails is logged and left out, and the import stands.
  auto attempt = [&draft](const char* step, auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      log::Warn("experiment import step failed", {{"experiment_id", draft.id},
                                                  {"step", std::string(step)},
                                                  {"error", std::string(e.what())}});
    }
  };
  if (!p.camera_requirements_json.empty()) {
    attempt("camera requirements", [&] {
      repo::UpdateExperimentCameraRequirements(
          store, draft.id, seatcamera::ValidateRequirementsJSON(p.camera_requirements_json));
    });
  }
  if (!p.flow_json.empty()) {
    attempt("flow", [&] { repo::UpdateExperimentFlow(store, draft.id, p.flow_json); });
  }
  auto longer = [](const std::string& s) { return s.size() > 2; };
  if (!text::TrimSpace(p.resource_code).empty() || !text::TrimSpace(p.base_name).empty() ||
      !text::TrimSpace(p.resource_source).empty() || longer(p.teacher_guide_json) ||
      longer(p.student_guide_json) || longer(p.student_report_json) || longer(p.materials_json) ||
      longer(p.tags_json) || longer(p.variants_json)) {
    attempt("resource pack", [&] {
      repo::ExperimentResourcePack rp;
      rp.resource_code = text::TrimSpace(p.resource_code);
      rp.base_name = text::TrimSpace(p.base_name);
      rp.unit = text::TrimSpace(p.unit);
      rp.difficulty = text::TrimSpace(p.difficulty);
      rp.class_type = text::TrimSpace(p.class_type);
      rp.safety_level = text::TrimSpace(p.safety_level);
      rp.resource_source = text::TrimSpace(p.resource_source);
      rp.duration_minutes = p.duration_minutes;
      rp.tags_json = p.tags_json.empty() ? "[]" : p.tags_json;
      rp.variants_json = p.variants_json.empty() ? "[]" : p.variants_json;
      rp.teacher_guide_json = p.teacher_guide_json.empty() ? "{}" : p.teacher_guide_json;
      rp.student_guide_json = p.student_guide_json.empty() ? "{}" : p.student_guide_json;
      rp.student_report_json = p.student_report_json.empty() ? "{}" : p.student_report_json;
      rp.materials_json = p.materials_json.empty() ? "{}" : p.materials_json;
      rp.grade = p.grade;
      rp.summary = p.summary;
      rp.purpose = p.purpose;
      rp.principle = p.principle;
      repo::UpdateExperimentResourcePack(store, draft.id, rp);
    });
  }
  if (!p.equipment.empty()) {
    attempt("equipment", [&] {
      const auto selections = repo::EnsureEquipmentFromSnapshots(store, p.equipment);
      if (!selections.empty()) repo::ReplaceExperimentEquipment(store, draft.id, selections);
    });
  }
  if (const std::string semester = text::TrimSpace(p.semester_name); !semester.empty()) {
    attempt("semester", [&] {
      for (const repo::SchoolSemester& s : repo::ListSchoolSemesters(store)) {
        if (s.name == semester) {
          repo::SetExperimentSemester(store, draft.id, s.id);
          break;
        }
      }
    });
  }
  if (const std::string status = text::TrimSpace(p.status);
      status == repo::kExperimentEnabled || status == repo::kExperimentDisabled) {
    attempt("status", [&] { repo::SetExperimentStatus(store, draft.id, status); });
  }
  return repo::GetExperiment(store, draft.id);
}

}  // namespace orvella::experimentmedia
