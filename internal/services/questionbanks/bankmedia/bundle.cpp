// The question bank ZIP bundle: writing it from the store and the object store, reading it back
// into a new bank.
#include "internal/services/questionbanks/bankmedia/bundle.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/equipment.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/services/questionbanks/bankmedia/bundle_document.h"
#include "internal/services/questionbanks/bankmedia/service.h"
#include "pkg/papercompose/rules.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/zip/reader.h"
#include "platform/zip/writer.h"

namespace orvella::questionbankmedia {
namespace {

using json = nlohmann::json;
namespace repo = repository;
namespace pc = papercompose;

// ---- Small helpers

int LocalOffset(std::chrono::system_clock::time_point t) {
  // tm_gmtoff is the offset in seconds east of UTC that the local zone has at t itself, so a
  // summer and a winter date may differ; a zone at UTC+8 gives 28800.
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

// Entry names and the document's references both pass through here on import, so they meet in one
// spelling: files\001.png becomes files/001.png.
std::string Slashes(std::string s) {
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  return s;
}

// Only question media are packed: the bucket "videos" (or none) under a bank's or pool item's
// folder.
bool Packable(const Asset& a) {
  const std::string bucket = text::TrimSpace(a.bucket);
  return (bucket.empty() || bucket == kMediaBucket) &&
         (a.object_key.starts_with(kBankKeyPrefix) || a.object_key.starts_with(kPoolKeyPrefix));
}

void SegmentImages(std::vector<StemSegment>& segments, const std::function<void(Asset&)>& f) {
  for (StemSegment& s : segments) {
    if (s.image && !s.image->object_key.empty()) f(*s.image);
  }
}

// Appends v the first time it is seen. The set answers whether it is new and the vector keeps the
// order of first appearance: 3, 5, 3 gives 3, 5. The same pair must be passed for the whole
// collection.
template <class T>
void Unique(std::vector<T>& out, std::set<T>& seen, const T& v) {
  if (seen.insert(v).second) out.push_back(v);
}

// ---- Composition rules

std::vector<std::string> NamesOf(const std::vector<int64_t>& ids,
                                 const std::map<int64_t, std::string>& names) {
  // An id without a name, or with a blank one, is dropped, so the result may be shorter than ids.
  // When the name lookup failed and the map is empty, that happens to every id.
  std::vector<std::string> out;
  for (int64_t id : ids) {
    auto it = names.find(id);
    if (it != names.end() && !text::TrimSpace(it->second).empty()) out.push_back(it->second);
  }
  return out;
}

// The counterpart of NamesOf for import: names are trimmed before the lookup, and a name without
// an id is dropped without an error.
std::vector<int64_t> IdsOf(const std::vector<std::string>& names,
                           const std::map<std::string, int64_t>& ids) {
  std::vector<int64_t> out;
  for (const std::string& n : names) {
    auto it = ids.find(text::TrimSpace(n));
    if (it != ids.end()) out.push_back(it->second);
  }
  return out;
}

// Compares the exact text, so an object written with a space between its braces is not caught here
// and goes on to the parser.
bool EmptyRules(const std::string& s) { return s.empty() || s == "null" || s == "{}"; }

// A tag rule whose tags are given by name, because the ids belong to the database that issued
// them. match and count travel unchanged.
struct PortableTagRule {
  std::vector<std::string> include, exclude;
  std::string match;
  int64_t count = 0;
};

// A null element becomes an empty name instead of an error; the import skips blank names when it
// collects tags. Any other element that is not a string throws, with key naming the field in the
// message.
std::vector<std::string> RuleNames(const std::string& key, const json& v) {
  if (!v.is_array()) throw std::invalid_argument(key + " must be a list");
  std::vector<std::string> out;
  for (const json& e : v) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.get<std::string>());
    } else {
      throw std::invalid_argument(key + " must be a list of strings");
    }
  }
  return out;
}

// The portable rules: every field of the stored rules but the tag rules and the pool scope is
// read by the rules' own reader; the tag rules name their tags.
std::pair<pc::ComposeRules, std::vector<PortableTagRule>> ParsePortable(const std::string& raw) {
  const json v = json::parse(raw);  // throws on text that is not JSON
  if (!v.is_object()) throw std::invalid_argument("rules must be an object");
  json common = json::object();
  std::vector<PortableTagRule> rules;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Keys are compared in lower case, but common keeps the spelling found in the text. The four
    // scope keys are dropped here, so they never reach the rules' reader.
    const std::string k = text::ToLower(it.key());
    if (k == "grade_level" || k == "grade" || k == "term_volume" || k == "textbook_id") continue;
    if (k != "tag_rules") {
      common[it.key()] = it.value();
      continue;
    }
    if (it.value().is_null()) continue;
    if (!it.value().is_array()) throw std::invalid_argument("tag_rules must be a list");
    for (const json& r : it.value()) {
      PortableTagRule p;
      // A null rule keeps its place in the list as an empty rule. In the same spirit, a null
      // member further down leaves its field at the default.
      if (r.is_null()) {
        rules.push_back(p);
        continue;
      }
      if (!r.is_object()) throw std::invalid_argument("tag_rules must be a list of objects");
      for (auto m = r.begin(); m != r.end(); ++m) {
        if (m.value().is_null()) continue;
        const std::string mk = text::ToLower(m.key());
        if (mk == "include_tag_names")
          p.include = RuleNames(mk, m.value());
        else if (mk == "exclude_tag_names")
          p.exclude = RuleNames(mk, m.value());
        else if (mk == "match") {
          if (!m.value().is_string()) throw std::invalid_argument("match must be a string");
          p.match = m.value().get<std::string>();
        } else if (mk == "count") {
          if (!m.value().is_number_integer())
            throw std::invalid_argument("count must be an integer");
          p.count = m.value().get<int64_t>();
        }
      }
      rules.push_back(std::move(p));
    }
  }
  return {pc::RulesFromJSON(common), std::move(rules)};
}

// Scores, counts and texts that are zero or empty are left out, while an empty quota or rule list
// is written as null. lock_items is written whenever it is set, whatever its value, so unset stays
// distinct from a set value.
ojson PortableJSON(const pc::ComposeRules& r, const std::vector<PortableTagRule>& tag_rules) {
  ojson o;
  o["target_difficulty"] = pc::Number(r.target_difficulty);
  if (r.total_score != 0) o["total_score"] = r.total_score;
  if (r.pass_score != 0) o["pass_score"] = r.pass_score;
  o["difficulty_tolerance"] = pc::Number(r.difficulty_tolerance);
  if (r.type_quotas.empty()) {
    o["type_quotas"] = nullptr;
  } else {
    ojson list = ojson::array();
    for (const pc::TypeQuota& q : r.type_quotas) list.push_back(pc::ToJSON(q));
    o["type_quotas"] = std::move(list);
  }
  if (tag_rules.empty()) {
    o["tag_rules"] = nullptr;
  } else {
    ojson list = ojson::array();
    for (const PortableTagRule& t : tag_rules) {
      ojson x = ojson::object();
      if (!t.include.empty()) x["include_tag_names"] = t.include;
      if (!t.exclude.empty()) x["exclude_tag_names"] = t.exclude;
      if (!t.match.empty()) x["match"] = t.match;
      if (t.count != 0) x["count"] = t.count;
      list.push_back(std::move(x));
    }
    o["tag_rules"] = std::move(list);
  }
  if (!r.delivery_mode.empty()) o["delivery_mode"] = r.delivery_mode;
  if (r.lock_items) o["lock_items"] = *r.lock_items;
  o["shuffle_item_order"] = r.shuffle_item_order;
  o["shuffle_option_order"] = r.shuffle_option_order;
  return o;
}

// Gathers ids only for the name lookup. Ids of zero or less are skipped; repeats stay in, and
// BuildDocument removes them through Unique.
std::vector<int64_t> ComposeRuleTagIDs(const std::string& stored) {
  std::vector<int64_t> out;
  if (EmptyRules(stored)) return out;
  try {
    const pc::ComposeRules r = pc::ParseRules(stored);
    for (const pc::TagRule& t : r.tag_rules) {
      for (int64_t id : t.include_tags) {
        if (id > 0) out.push_back(id);
      }
      for (int64_t id : t.exclude_tags) {
        if (id > 0) out.push_back(id);
      }
    }
  } catch (const std::exception& e) {
    log::Warn("compose rules do not decode", {{"error", std::string(e.what())}});
    // Rules that do not decode name no tags.
  }
  return out;
}

// ---- Export

// Every attempt at a best-effort step: a failure is logged and leaves the default.
template <class F>
void BestEffort(std::string_view step, F&& f) {
  // An exception derived from std::exception is logged and the call returns normally, so the code
  // after it must cope with whatever the step left behind. A step that only assigns the result of
  // a call leaves its variable untouched when that call throws.
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn("question bank bundle step failed",
              {{"step", std::string(step)}, {"error", pg::ErrorMessage(e)}});
  }
}

// The number is padded to at least three digits and longer ones are not cut: 7 with .png gives
// files/007.png, 1000 gives files/1000.png. The import's entry filter looks for the same files/
// prefix.
std::string EntryName(size_t number, const std::string& ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "files/%03zu", number);
  return buf + ext;
}

// bodies must run parallel to bank.items, one body per item in the same order, with the picture
// references already rewritten to bundle entries; PrepareExportZIP sees to both. The tag ids of
// cards and rules are gathered first so that one lookup serves both.
std::string BuildDocument(repo::Store& store, const repo::QuestionBank& bank,
                          std::vector<Body>& bodies) {
  // Tags by name: card questions' tags, then the composition rules' tags.
  std::vector<int64_t> tag_ids;
  std::set<int64_t> seen;
  for (const Body& b : bodies) {
    for (const CardQuestion& q : b.card_questions) {
      for (int64_t id : q.tag_ids) {
        if (id > 0) Unique(tag_ids, seen, id);
      }
    }
  }
  for (int64_t id : ComposeRuleTagIDs(bank.compose_rules)) Unique(tag_ids, seen, id);
  std::map<int64_t, std::string> names;
  BestEffort("tag names", [&] { names = repo::MapQuestionTagNamesByIDs(store, tag_ids); });
  // Changes the caller's bodies, and has to come before the item loop below turns them into JSON.
  for (Body& b : bodies) ApplyTagNamesToBody(&b, names);

  std::vector<repo::EquipmentLink> equipment;
  BestEffort("equipment", [&] { equipment = repo::ListQuestionBankEquipment(store, bank.id); });
  // Tells a failed read from settings that are merely off. While it is false both omr members stay
  // out of the document, instead of a default being exported as if it had been read.
  bool omr_read = false;
  repo::QuestionBankOmrSettings omr;
  BestEffort("omr settings", [&] {
    omr = repo::GetQuestionBankOmrSettings(store, bank.id);
    omr_read = true;
  });

  ojson b;
  b["name"] = bank.name;
  b["paper_no"] = bank.paper_no;
  b["subject"] = bank.subject;
  b["grade_level"] = bank.grade_level;
  b["summary"] = bank.summary;
  b["record_duration_minutes"] = bank.record_duration_minutes;
  if (bank.pass_score != 0) b["pass_score"] = bank.pass_score;
  if (bank.exam_duration_minutes != 0) b["exam_duration_minutes"] = bank.exam_duration_minutes;
  b["eyepiece_enabled"] = bank.eyepiece_enabled;
  if (!bank.status.empty()) b["status"] = bank.status;
  // Only the name goes out, since the id belongs to this database. ImportFromZIP looks the
  // experiment up again by its exact name.
  if (bank.experiment_id && *bank.experiment_id > 0 && !bank.experiment_name.empty()) {
    b["experiment_name"] = bank.experiment_name;
  }
  if (bank.target_difficulty) b["target_difficulty"] = pc::Number(*bank.target_difficulty);
  if (bank.publish_at) {
    b["publish_at"] = text::FormatRFC3339Nano(*bank.publish_at, LocalOffset(*bank.publish_at));
  }
  const std::string rules = ComposeRulesToPortable(bank.compose_rules, names);
  // ComposeRulesToPortable hands back the stored text when it cannot read it, and that text may
  // not be JSON at all, hence this second guard with an empty object as the fallback.
  try {
    b["compose_rules"] = ojson::parse(rules);
  } catch (const std::exception& e) {
    log::Warn("portable compose rules do not read",
              {{"question_bank_id", bank.id}, {"error", std::string(e.what())}});
    b["compose_rules"] = ojson::object();
  }
  if (omr_read && omr.omr_enabled) b["omr_enabled"] = true;
  if (omr_read) {
    try {
      b["omr_layout_json"] =
          omr.omr_layout_json.empty() ? ojson(nullptr) : ojson::parse(omr.omr_layout_json);
    } catch (const std::exception& e) {
      log::Warn("omr layout does not read",
                {{"question_bank_id", bank.id}, {"error", std::string(e.what())}});
      b["omr_layout_json"] = nullptr;
    }
  }

  ojson items = ojson::array();
  for (size_t i = 0; i < bank.items.size(); ++i) {
    const repo::QuestionBankItem& it = bank.items[i];
    ojson points;
    // Unreadable points of one item become an empty list, so the rest of the bank can still be
    // exported.
    try {
      points = it.scoring_points.empty() ? ojson::array() : ojson::parse(it.scoring_points);
    } catch (const std::exception& e) {
      log::Warn("scoring points do not read",
                {{"question_bank_id", bank.id}, {"error", std::string(e.what())}});
      points = ojson::array();
    }
    items.push_back(ojson{{"question_type", it.question_type},
                          {"title", it.title},
                          {"body_json", ToJSON(bodies[i])},
                          {"answer_card_type", it.answer_card_type},
                          {"scoring_points", std::move(points)},
                          {"sort_order", it.sort_order}});
  }

  ojson doc;
  doc["format_version"] = kBundleFormatVersion;
  const auto now = std::chrono::system_clock::now();
  doc["exported_at"] = text::FormatRFC3339(now, LocalOffset(now));
  doc["bank"] = std::move(b);
  doc["items"] = std::move(items);
  if (!equipment.empty()) {
    ojson list = ojson::array();
    for (const repo::EquipmentLink& l : equipment) {
      list.push_back(ToJSON(BankDocumentEquipment{l.name, l.code, l.subject, l.category, l.unit,
                                                  l.quantity, l.sort_order}));
    }
    doc["equipment"] = std::move(list);
  }
  return doc.dump(2);
}

// ---- Import

// The scratch folder of one import, removed with everything in it when the value goes.
class ImportScratch {
 public:
  // mkdtemp replaces the six X in place and creates the folder, so each import gets its own and
  // tmpl must be a writable buffer. If it fails, the constructor throws and the destructor does
  // not run, so there is no removal with an unset path.
  ImportScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvella-bank-import-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "scratch folder");
    }
    path_ = tmpl;
  }
  ~ImportScratch() {
    // The error_code overload reports a failure instead of throwing. This destructor also runs
    // while an import's exception unwinds, where a second exception would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ImportScratch(const ImportScratch&) = delete;
  ImportScratch& operator=(const ImportScratch&) = delete;
  // Files are named by number, so an entry name from the archive never becomes part of a path on
  // disk.
  std::filesystem::path File(size_t n) const { return path_ / std::to_string(n); }

 private:
  std::filesystem::path path_;
};

// Holds paths only. The files belong to ImportScratch, which must outlive every use of this map;
// ImportFromZIP declares the scratch folder first for that reason.
struct KeptFiles {
  std::map<std::string, std::filesystem::path> files;  // "files/…" → its scratch file
};

// Object store calls of the bundle: one picture up, one found, one copied into an archive.
constexpr std::chrono::seconds kImportPutTimeout{120};
constexpr std::chrono::seconds kExportStatTimeout{30};
// Compressing and the sink run inside the download's chunk callback, so the time a slow client
// takes is spent within this call too.
constexpr std::chrono::minutes kExportCopyTimeout{30};
// Bytes of an entry compressed at once on the blocking pool.
constexpr size_t kDeflateBatch = size_t{256} << 10;

// Turns the bundle references of one body into stored objects: each is looked up among the
// unpacked files, uploaded under a fresh key of the new bank, and the asset is pointed there. Keys
// without the prefix are left alone. Two assets naming the same entry are uploaded twice, each
// under its own key.
void ImportBundleAssets(const s3::Client& client, int64_t bank_id, Body& body,
                        const KeptFiles& kept) {
  ForEachBundleAsset(body, [&](Asset& a) {
    if (!a.object_key.starts_with(kBundleRefPrefix)) return;
    const std::string path = Slashes(a.object_key.substr(std::strlen(kBundleRefPrefix)));
    auto it = kept.files.find(path);
    if (it == kept.files.end()) throw BundleError("missing bundle file " + path);
    const std::string key =
        BuildObjectKey(bank_id, crypto::Uuid4(), UploadExtension(path, a.content_type));
    s3::PutOptions opt;
    opt.content_type = a.content_type.empty() ? "application/octet-stream" : a.content_type;
    try {
      client.FPutObject(kMediaBucket, key, it->second.string(), opt, s3::After(kImportPutTimeout));
    } catch (const std::exception& e) {
      // An unreachable store is reported as such and not as a problem of the bundle; other upload
      // errors name the entry.
      if (s3::IsUnavailable(e)) throw s3::Unavailable();
      throw BundleError("upload " + path + ": " + e.what());
    }
    // The asset is changed only after its upload succeeded. The size is that of the unpacked file,
    // not the one the document claims.
    a.bucket = kMediaBucket;
    a.object_key = key;
    a.size_bytes = static_cast<int64_t>(std::filesystem::file_size(it->second));
    a.url.clear();
  });
}

}  // namespace

// The single walk over a body's pictures, used by export to rewrite keys and by import to resolve
// them, so a picture field not visited here is neither packed nor restored. f receives the asset
// itself and may change it. The order of the walk decides the entry numbers, and assets without a
// key are skipped.
void ForEachBundleAsset(Body& body, const std::function<void(Asset&)>& f) {
  SegmentImages(body.title_segments, f);
  for (Asset& a : body.content_images) {
    if (!a.object_key.empty()) f(a);
  }
  for (Asset& a : body.answer_card_images) {
    if (!a.object_key.empty()) f(a);
  }
  for (CardQuestion& q : body.card_questions) {
    SegmentImages(q.stem_segments, f);
    for (QuestionOption& o : q.options) {
      if (o.image && !o.image->object_key.empty()) f(*o.image);
      SegmentImages(o.content, f);
    }
  }
}

// Swaps tag ids for names. Rules that cannot be read or written come back exactly as stored, so
// the result is not sure to be JSON. Example: a rule including tags 4 and 9, where only 4 has a
// name, Optics, goes out with include_tag_names holding Optics alone.
std::string ComposeRulesToPortable(const std::string& stored,
                                   const std::map<int64_t, std::string>& names_by_id) {
  if (EmptyRules(stored)) return "{}";
  pc::ComposeRules r;
  try {
    r = pc::ParseRules(stored);
  } catch (const std::exception& e) {
    log::Warn("compose rules do not read", {{"error", std::string(e.what())}});
    return stored;
  }
  std::vector<PortableTagRule> tag_rules;
  for (const pc::TagRule& t : r.tag_rules) {
    tag_rules.push_back({NamesOf(t.include_tags, names_by_id), NamesOf(t.exclude_tags, names_by_id),
                         t.match, t.count});
  }
  try {
    return PortableJSON(r, tag_rules).dump();
  } catch (const std::exception& e) {
    log::Warn("compose rules not written", {{"error", std::string(e.what())}});
    return stored;
  }
}

// The way back: names become ids, and text that cannot be read is returned unchanged after a
// warning. Each portable rule yields one stored rule in the same order, even when none of its
// names has an id.
std::string ComposeRulesFromPortable(const std::string& portable,
                                     const std::map<std::string, int64_t>& ids_by_name) {
  if (EmptyRules(portable)) return "{}";
  std::pair<pc::ComposeRules, std::vector<PortableTagRule>> parsed;
  try {
    parsed = ParsePortable(portable);
  } catch (const std::exception& e) {
    log::Warn("portable compose rules do not read", {{"error", std::string(e.what())}});
    return portable;
  }
  pc::ComposeRules& r = parsed.first;
  r.tag_rules.clear();
  for (const PortableTagRule& t : parsed.second) {
    pc::TagRule rule;
    rule.include_tags = IdsOf(t.include, ids_by_name);
    rule.exclude_tags = IdsOf(t.exclude, ids_by_name);
    rule.match = t.match;
    rule.count = t.count;
    r.tag_rules.push_back(std::move(rule));
  }
  try {
    return pc::ToJSON(r).dump();
  } catch (const std::exception& e) {
    log::Warn("compose rules not written", {{"error", std::string(e.what())}});
    return portable;
  }
}

BundleExport PrepareExportZIP(const s3::Client& client, repo::Store& store, int64_t bank_id) {
  return PrepareExportZIP(client, store, repo::GetQuestionBank(store, bank_id));
}

// Plans the export without sending any of the archive: each packable picture gets an entry, the
// objects are looked for and the document is built. The rewriting happens on parsed copies of the
// item bodies, so bank keeps its own keys.
BundleExport PrepareExportZIP(const s3::Client& client, repo::Store& store,
                              const repo::QuestionBank& bank) {
  BundleExport plan;
  std::vector<Body> bodies;
  bodies.reserve(bank.items.size());
  for (const repo::QuestionBankItem& it : bank.items) {
    Body body = ParseBody(it.body_json);
    ForEachBundleAsset(body, [&](Asset& a) {
      // Pictures that are not packable stay in the document under the key they already have, and
      // no file is added for them.
      if (a.object_key.starts_with(kBundleRefPrefix) || !Packable(a)) return;
      // The number comes from the length of plan.files before the push, so the first picture is
      // 001. A picture used in two places gets two entries.
      const std::string entry =
          EntryName(plan.files.size() + 1, UploadExtension(a.object_key, a.content_type));
      plan.files.push_back({entry, kMediaBucket, a.object_key});
      a.object_key = kBundleRefPrefix + entry;
      a.bucket = kMediaBucket;
      a.url.clear();
    });
    bodies.push_back(std::move(body));
  }
  // Every object is found before the first byte goes out.
  for (const BundleExport::File& f : plan.files) {
    try {
      client.StatObject(f.bucket, f.object_key, s3::After(kExportStatTimeout));
    } catch (const std::exception& e) {
      if (s3::IsUnavailable(e)) throw s3::Unavailable();
      throw BundleError("read " + f.object_key + ": " + e.what());
    }
  }
  // Has to follow the loop above, because the document must carry the bundle references and not
  // the store's keys.
  plan.document = BuildDocument(store, bank, bodies);
  return plan;
}

void WriteExportZIP(const s3::Client& client, const BundleExport& plan,
                    const std::function<void(std::string_view)>& sink) {
  // Deflating is the slow part: in a fiber each batch of at most kDeflateBatch bytes read from
  // the store is compressed on the blocking pool while the fiber waits, and what came out goes to
  // the sink from the fiber itself (it may write to the client), so neither the I/O thread
  // computes for long nor a pool thread waits on the client.
  std::string packed;  // archive bytes not yet handed to the sink
  // The writer appends to packed and does not call the sink, because it also runs on a pool thread
  // inside Offload, and the sink belongs to the fiber.
  zip::StreamWriter zw([&packed](std::string_view data) { packed.append(data); });
  auto hand_over = [&] {
    if (packed.empty()) return;
    sink(packed);
    packed.clear();
  };
  std::string raw;  // entry bytes not yet compressed
  auto deflate = [&] {
    if (raw.empty()) return;
    // The pool thread uses raw and packed without a lock. That works because the fiber waits here
    // and touches neither until the batch is done.
    fiber::Offload([&] { zw.Write(raw); });
    raw.clear();
    hand_over();
  };
  for (const BundleExport::File& f : plan.files) {
    zw.Begin(f.entry);
    hand_over();
    // Until the first chunk arrives a failure can only be one of reading the object, and it is
    // reported with its key. Later the exception may come from compressing or from the sink, so it
    // passes on unchanged.
    bool started = false;
    try {
      client.GetObjectTo(
          f.bucket, f.object_key,
          [&](std::string_view chunk) {
            started = true;
            raw.append(chunk);
            // A batch ends on a chunk boundary. An object of 600 KiB arriving in chunks of 64 KiB
            // is compressed after 256 and 512 KiB, and the last 88 KiB are left for the call after
            // the download.
            if (raw.size() >= kDeflateBatch) deflate();
            return true;
          },
          {}, s3::After(kExportCopyTimeout));
    } catch (const std::exception& e) {
      if (started) throw;
      throw BundleError("read " + f.object_key + ": " + e.what());
    }
    // Compresses what stayed below the batch size. It must precede End, which closes the entry
    // these bytes belong to.
    deflate();
    zw.End();
    hand_over();
  }
  // The document may go last because the import resolves references only after all entries are
  // unpacked. Close finishes the archive and can still produce bytes, so the last hand-over has to
  // follow it.
  fiber::Offload([&] { zw.Add(kBundleDocument, plan.document); });
  zw.Close();
  hand_over();
}

void WriteExportZIP(const s3::Client& client, repo::Store& store, int64_t bank_id,
                    const std::function<void(std::string_view)>& sink) {
  const BundleExport plan = PrepareExportZIP(client, store, bank_id);
  WriteExportZIP(client, plan, sink);
}

// Unpacks the archive, checks the document, creates the bank and then fills it. Failures in the
// archive, the document, the creation of the bank, the pictures or the items end the import with
// an exception. Steps under BestEffort, such as tags, rules, equipment and status, are logged and
// passed over, so a returned bank may lack some of them.
repo::QuestionBank ImportFromZIP(const s3::Client& client, repo::Store& store,
                                 std::string_view data, int64_t user_id,
                                 const BundleLimits& limits) {
  // The pictures go to scratch files as they are inflated, never into memory; the document,
  // bounded on its own, is the only entry held.
  ImportScratch scratch;
  std::string document;
  KeptFiles kept;
  std::ofstream out;
  std::string current;  // the entry being written
  // Closing flushes the buffered bytes, so the stream is tested after close: a full disk may show
  // only then. With no file open, as before the first picture or after the document, it does
  // nothing.
  auto finish = [&] {
    if (!out.is_open()) return;
    out.close();
    if (!out) throw std::runtime_error("scratch file: write failed");
  };
  try {
    zip::StreamEntries(
        data, {limits.max_entries, limits.max_entry_bytes, limits.max_total_bytes},
        [](const std::string& raw) {
          const std::string name = Slashes(raw);
          return name == kBundleDocument || name.starts_with("files/");
        },
        [&](const std::string& raw, std::string_view piece) {
          // An empty piece marks the start of an entry, so the previous file is closed here before
          // current changes. The document opens no file, and its pieces are collected in memory
          // below.
          if (piece.empty()) {  // a new entry
            finish();
            current = Slashes(raw);
            if (current == kBundleDocument) return;
            const std::filesystem::path file = scratch.File(kept.files.size() + 1);
            out.open(file, std::ios::binary | std::ios::trunc);
            if (!out)
              throw std::runtime_error("scratch file: " + std::string(std::strerror(errno)));
            kept.files[current] = file;
            return;
          }
          if (current == kBundleDocument) {
            // The size is tested before appending, so the held text never exceeds the limit: with
            // a limit of 10 bytes and 8 held, a piece of 4 is refused.
            if (static_cast<int64_t>(document.size() + piece.size()) > limits.max_document_bytes) {
              throw BundleError(std::string("zip entry too large: ") + raw);
            }
            document.append(piece);
            return;
          }
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
          if (!out) throw std::runtime_error("scratch file: write failed");
        });
    // The last entry has no successor whose start would close it.
    finish();
  } catch (const BundleError&) {
    // Handlers are tried in order, so the specific ones stand before std::runtime_error. A
    // BundleError raised in the callback passes through with its message unchanged.
    throw;
  } catch (const zip::InvalidArchive& e) {
    throw BundleError(std::string("invalid zip: ") + e.what());
  } catch (const zip::LimitExceeded& e) {
    throw BundleError(e.what());
  } catch (const std::runtime_error& e) {
    throw BundleError(e.what());
  }
  // Reached when the archive has no such entry and also when the entry is empty.
  if (document.empty()) throw BundleError("missing question_bank.json in zip");
  BankDocument doc;
  try {
    doc = ParseBankDocument(document, true);
  } catch (const std::invalid_argument& e) {
    throw BundleError(std::string("invalid question_bank.json: ") + e.what());
  }
  if (doc.format_version != 1 && doc.format_version != 2) {
    throw BundleError("unsupported format_version");
  }
  const BankDocumentBank& in = doc.bank;
  const std::string name = text::TrimSpace(in.name);
  if (name.empty()) throw BundleError("bank.name required");
  // The eyepiece setting is kept only for the subject biology; for others it is turned off
  // whatever the document says.
  const bool eyepiece = in.eyepiece_enabled && in.subject == "biology";

  std::optional<int64_t> experiment_id;
  if (const std::string exp = text::TrimSpace(in.experiment_name); !exp.empty()) {
    // The filter narrows the listing, and only an entry whose name equals the trimmed text is
    // linked, the first one if several do. With no match, or after a failure, the bank is created
    // without an experiment.
    BestEffort("find experiment", [&] {
      repo::ExperimentListFilter f;
      f.q = exp;
      for (const repo::Experiment& e : repo::ListExperiments(store, f)) {
        if (e.name == exp) {
          experiment_id = e.id;
          break;
        }
      }
    });
  }

  repo::QuestionBankMeta header;
  header.name = name;
  header.paper_no = text::TrimSpace(in.paper_no);
  header.subject = in.subject;
  header.grade_level = in.grade_level;
  header.summary = text::TrimSpace(in.summary);
  header.record_duration_minutes = in.record_duration_minutes;
  header.experiment_id = experiment_id;
  header.eyepiece_enabled = eyepiece;
  const repo::QuestionBank created = repo::CreateQuestionBank(store, header, user_id);
  const int64_t bank_id = created.id;

  BestEffort("bank settings", [&] {
    repo::QuestionBankMeta update = header;
    // Starts from the header used at creation, so those fields are repeated unchanged, except that
    // the duration is the one the store returned. The scores, exam time and publishing date are
    // added by this second write.
    update.record_duration_minutes = created.record_duration_minutes;
    update.pass_score = in.pass_score;
    update.exam_duration_minutes = in.exam_duration_minutes;
    update.publish_at = in.publish_at;
    repo::UpdateQuestionBank(store, bank_id, update);
  });

  // Tags by name, under the bank's subject.
  std::vector<Body> bodies;
  bodies.reserve(doc.items.size());
  // Parsed before the tags are created, since the card questions supply tag names. The item loop
  // below uses the same bodies by index.
  for (const BankDocumentItem& it : doc.items) bodies.push_back(ParseBody(it.body_json));
  std::vector<std::string> tag_names;
  std::set<std::string> seen;
  for (const Body& b : bodies) {
    for (const CardQuestion& q : b.card_questions) {
      for (const std::string& n : q.tag_names) {
        if (std::string t = text::TrimSpace(n); !t.empty()) Unique(tag_names, seen, t);
      }
    }
  }
  if (!EmptyRules(in.compose_rules)) {
    BestEffort("rule tag names", [&] {
      // The range is a member of a temporary pair; binding it in the loop header keeps the whole
      // pair alive until the loop ends.
      for (const PortableTagRule& r : ParsePortable(in.compose_rules).second) {
        for (const auto* list : {&r.include, &r.exclude}) {
          for (const std::string& n : *list) {
            if (std::string t = text::TrimSpace(n); !t.empty()) Unique(tag_names, seen, t);
          }
        }
      }
    });
  }
  // Stays empty when there are no names or the store fails. The import then goes on, and names in
  // the rules find no id.
  std::map<std::string, int64_t> tag_ids;
  if (!tag_names.empty()) {
    BestEffort("tags", [&] {
      tag_ids = repo::GetOrCreateQuestionTagsByNames(store, in.subject, tag_names);
    });
  }

  // Has to follow the tag step, because the rules are stored with the ids found there.
  BestEffort("composition rules", [&] {
    repo::UpdateQuestionBankPackMeta(
        store, bank_id, ComposeRulesFromPortable(in.compose_rules, tag_ids), in.target_difficulty);
  });
  // A layout of at most two characters, such as an empty object or list, counts as none. If OMR is
  // off as well, the new bank's settings are not touched.
  if (in.omr_enabled || in.omr_layout_json.size() > 2) {
    BestEffort("omr settings", [&] {
      repo::UpdateQuestionBankOmrSettings(store, bank_id, in.omr_enabled, in.omr_layout_json);
    });
  }

  std::vector<repo::QuestionBankItem> items;
  std::vector<ItemTagSource> tag_sources;
  for (size_t i = 0; i < doc.items.size(); ++i) {
    const BankDocumentItem& d = doc.items[i];
    Body& body = bodies[i];
    // Pictures and tags are resolved before the body is turned into text, so the stored item holds
    // the new bank's object keys and this database's tag ids.
    ImportBundleAssets(client, bank_id, body, kept);
    ResolveTagNamesInBody(&body, tag_ids);
    repo::QuestionBankItem item;
    item.question_type = d.question_type.empty() ? "practical" : d.question_type;
    item.title = d.title;
    item.body_json = ToJSON(body).dump();
    item.answer_card_type = d.answer_card_type.empty() ? "image" : d.answer_card_type;
    item.scoring_points =
        d.scoring_points.empty() || d.scoring_points == "null" ? "[]" : d.scoring_points;
    // An order of 0 counts as not given and is replaced by the position starting at 1: the third
    // item gets 3.
    item.sort_order = d.sort_order != 0 ? d.sort_order : static_cast<int>(i + 1);
    // Taken before the next line moves item away, which would leave its body_json unspecified.
    tag_sources.push_back({item.body_json});
    items.push_back(std::move(item));
  }
  if (!items.empty()) {
    // Deliberately outside BestEffort: a bank without its questions is no result, so a failure
    // here ends the import. The tag links follow and are optional.
    repo::ReplaceQuestionBankItems(store, bank_id, items);
    const auto links = ExtractCardTagLinks(tag_sources);
    if (!links.empty()) {
      BestEffort("card tag links", [&] {
        std::vector<repo::CardTagLinkInput> in_links;
        for (const CardTagLink& l : links) in_links.push_back({l.card_question_id, l.tag_ids});
        repo::ReplaceQuestionTagLinksForBank(store, bank_id, in_links);
      });
    }
  }

  if (!doc.equipment.empty()) {
    BestEffort("equipment", [&] {
      std::vector<repo::EquipmentSnapshot> snapshots;
      for (const BankDocumentEquipment& e : doc.equipment) {
        snapshots.push_back(
            {e.name, e.code, e.subject, e.category, e.unit, e.quantity, e.sort_order});
      }
      const auto selections = repo::EnsureEquipmentFromSnapshots(store, snapshots);
      if (!selections.empty()) repo::ReplaceQuestionBankEquipment(store, bank_id, selections);
    });
  }

  const std::string status = text::TrimSpace(in.status);
  // Any other status, or none, leaves the bank as it was created. A disabled bank is first enabled
  // and then disabled, so it takes both steps in that order.
  if (status == repo::kQuestionBankEnabled || status == repo::kQuestionBankDisabled) {
    BestEffort("status", [&] {
      repo::EnableQuestionBank(store, bank_id);
      if (status == repo::kQuestionBankDisabled) repo::DisableQuestionBank(store, bank_id);
    });
  }
  // Read again because created dates from before the settings, items and status were written.
  return repo::GetQuestionBank(store, bank_id);
}

}  // namespace orvella::questionbankmedia
