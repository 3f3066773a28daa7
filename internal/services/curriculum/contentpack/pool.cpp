// The question pool in a pack: items with the media their bodies show, copied into
// question-pool/files/<item>/ on export and put back into the store under new items on import.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "internal/repository/questionbanks/question_pool.h"
#include "internal/repository/questionbanks/question_tags.h"
#include "internal/services/curriculum/contentpack/pack_files.h"
#include "internal/services/curriculum/contentpack/paths.h"
#include "internal/services/questionbanks/bankmedia/bundle.h"
#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::contentpack {
namespace fs = std::filesystem;
namespace qbm = questionbankmedia;

namespace {

// Marks an object key that names a file below question-pool/ in the pack, such as
// "bundle:files/12/001.png".
constexpr char kBundle[] = "bundle:";

// Only question media of this node travel as files; any other reference keeps its place.
bool Copyable(const qbm::Asset& a) {
  // An asset without a bucket counts as one in the media bucket; the copy below makes the same
  // substitution.
  const std::string bucket = a.bucket.empty() ? kMediaBucket : a.bucket;
  return bucket == kMediaBucket && (a.object_key.starts_with("question-pool/") ||
                                    a.object_key.starts_with("question-banks/"));
}

std::string Number(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

}  // namespace

// Copies the media item by item while rewriting the bodies, and writes the catalogue only after
// the last item. A failed media copy throws, so no catalogue is written then.
void ExportQuestionPoolCatalog(Catalogue& c, const std::string& subject) {
  fs::create_directories(c.root / "question-pool" / "files");
  ojson items = ojson::array();
  for (const auto& item : repository::ListQuestionPoolItems(c.store, subject, "", "")) {
    qbm::Body body = qbm::ParseBody(item.body_json);
    std::vector<std::string> tag_names;
    if (!item.tag_ids.empty()) {
      std::map<int64_t, std::string> names;
      try {
        // Tags are optional: when the lookup fails the item is still exported, with its tag_names
        // left out.
        names = repository::MapQuestionTagNamesByIDs(c.store, item.tag_ids);
      } catch (const std::exception& e) {
        log::Warn("content pack: tag names", {{"error", e.what()}});
      }
      std::set<std::string> seen;
      std::map<int64_t, std::string> mine;
      for (int64_t id : item.tag_ids) {
        auto it = names.find(id);
        if (it == names.end() || it->second.empty()) continue;
        mine[id] = it->second;
        // The list holds a name once, while the map keeps each ID for the body. If IDs 3 and 8
        // share one name, tag_names has one entry and `mine` has two.
        if (seen.insert(it->second).second) tag_names.push_back(it->second);
      }
      if (!mine.empty()) qbm::ApplyTagNamesToBody(&body, mine);
    }
    std::vector<std::string> files;
    // Numbering starts again for each item; the folder named after the item's ID keeps 001 of one
    // item apart from 001 of the next.
    int n = 0;
    const std::string item_dir = "files/" + std::to_string(item.id);
    qbm::ForEachBundleAsset(body, [&](qbm::Asset& a) {
      // Assets that are not copied keep their bucket, key and URL, take no number and are absent
      // from "files".
      if (a.object_key.starts_with(kBundle) || !Copyable(a)) return;
      const std::string name = Number(++n) + GuessMediaExt(a.content_type, a.object_key);
      fs::create_directories(c.root / "question-pool" / item_dir);
      const std::string rel = item_dir + "/" + name;
      try {
        CopyObjectToFile(c.minio, a.bucket.empty() ? kMediaBucket : a.bucket, a.object_key,
                         c.root / "question-pool" / rel);
      } catch (const std::exception& e) {
        const std::string what = e.what();
        // The prefix tells a failed read of the object from other failures, which are reported as
        // a failed write.
        if (what.starts_with("read: ")) {
          throw std::runtime_error("题池 " + std::to_string(item.id) +
                                   " 读取媒体: " + what.substr(6));
        }
        throw std::runtime_error("题池 " + std::to_string(item.id) + " 写出媒体: " + what);
      }
      files.push_back(rel);
      // Changed in place once the file is on disk. The body is turned into JSON only after this
      // loop, so the catalogue carries the bundle keys.
      a.bucket = kMediaBucket;
      a.object_key = kBundle + rel;
      a.url.clear();
    });
    ojson i = {{"source_id", item.id},
               {"subject", item.subject},
               {"question_type", item.question_type},
               {"title", item.title},
               {"body_json", qbm::ToJSON(body)}};
    // Empty or unset fields are left out of the entry, but "files" is written even when the item
    // has no media.
    if (!item.status.empty()) i["status"] = item.status;
    if (item.difficulty_preset) i["difficulty_preset"] = *item.difficulty_preset;
    if (!item.grade_level.empty()) i["grade_level"] = item.grade_level;
    if (!item.grade.empty()) i["grade"] = item.grade;
    if (!item.term_volume.empty()) i["term_volume"] = item.term_volume;
    if (item.textbook_id) i["textbook_id"] = *item.textbook_id;
    if (!tag_names.empty()) i["tag_names"] = tag_names;
    i["files"] = files;
    items.push_back(std::move(i));
  }
  // Counted here because the array is moved into the catalogue by the next statement.
  const int64_t count = static_cast<int64_t>(items.size());
  WriteJSONFile(c.root / "question-pool" / "catalog.json",
                ojson{{"format", "orvella-question-pool-catalog"},
                      {"format_version", 1},
                      {"items", std::move(items)}});
  c.refs["question_pool"] = ojson{{"file", "question-pool/catalog.json"}, {"name", "试题库"}};
  // The pool counts as one catalogue; its items are counted under a key of their own.
  c.counts["question_pool"] = 1;
  c.counts["question_pool_items"] = count;
}

// Each item is written twice: created with the bundle keys still in its body, then updated once
// its media are uploaded under keys built from the new ID. Returns the number of items that got
// through both writes. A media file that cannot be opened or uploaded throws out of the whole
// loop.
int64_t ImportQuestionPoolCatalog(const Reader& r, const std::string& rel) {
  const ojson items = ReadCatalog(r, rel, "orvella-question-pool-catalog", "题池");
  const std::string media_root = "question-pool";
  int64_t n = 0;
  for (const ojson& i : items) {
    if (!i.is_object()) continue;
    // A missing key and a value that is not a string both read as "", so the defaults below cover
    // wrong types as well.
    auto str = [&](const char* k) {
      auto it = i.find(k);
      return it != i.end() && it->is_string() ? text::TrimSpace(it->get<std::string>())
                                              : std::string();
    };
    repository::QuestionPoolItemInput in;
    in.subject = str("subject");
    in.title = str("title");
    if (in.title.empty()) in.title = "未命名题目";
    in.question_type = str("question_type");
    if (in.question_type.empty()) in.question_type = "practical";
    in.grade_level = str("grade_level");
    in.grade = str("grade");
    in.term_volume = str("term_volume");
    if (auto it = i.find("difficulty_preset"); it != i.end() && it->is_number()) {
      in.difficulty_preset = it->get<double>();
    }
    if (auto it = i.find("textbook_id"); it != i.end() && it->is_number_integer()) {
      in.textbook_id = it->get<int64_t>();
    }
    const auto body_it = i.find("body_json");
    // ParseBody takes text, so the nested JSON value is dumped again first.
    qbm::Body body = qbm::ParseBody(body_it == i.end() ? "" : body_it->dump());
    std::vector<std::string> names;
    // Trims, drops blanks and keeps the first of equal names, in the order met.
    auto add_name = [&names](const std::string& raw) {
      const std::string t = text::TrimSpace(raw);
      if (!t.empty() && std::find(names.begin(), names.end(), t) == names.end()) names.push_back(t);
    };
    if (auto it = i.find("tag_names"); it != i.end() && it->is_array()) {
      for (const auto& t : *it) {
        if (t.is_string()) add_name(t.get<std::string>());
      }
    }
    // The names used by single questions join the list so that `ids` can resolve them in the body
    // too, not just those of the item.
    for (const auto& q : body.card_questions) {
      for (const auto& t : q.tag_names) add_name(t);
    }
    std::map<std::string, int64_t> ids;
    // A failure leaves `ids` empty, and the item is then created without tag IDs.
    try {
      if (!names.empty())
        ids = repository::GetOrCreateQuestionTagsByNames(r.store, in.subject, names);
    } catch (const std::exception& e) {
      log::Warn("content pack: pool tags", {{"error", e.what()}});
    }
    qbm::ResolveTagNamesInBody(&body, ids);
    std::vector<int64_t> tag_ids;
    for (const auto& name : names) {
      auto it = ids.find(name);
      // Different names may lead to one ID, so the IDs are checked for repeats again; those that
      // are zero or negative are dropped.
      if (it != ids.end() && it->second > 0 &&
          std::find(tag_ids.begin(), tag_ids.end(), it->second) == tag_ids.end()) {
        tag_ids.push_back(it->second);
      }
    }
    in.tag_ids = tag_ids;
    in.body_json = qbm::ToJSON(body).dump();
    // The create comes first because the object keys below need the ID it returns. The status is
    // not set yet and follows with the update.
    const auto created = repository::CreateQuestionPoolItem(r.store, r.user_id, in);
    // Starts from the body the create returned rather than the one sent, so the update builds on
    // the stored form.
    qbm::Body stored = qbm::ParseBody(created.body_json);
    qbm::ForEachBundleAsset(stored, [&](qbm::Asset& a) {
      if (!a.object_key.starts_with(kBundle)) return;
      // Seven characters go, the closing NUL in sizeof being taken off: "bundle:files/12/001.png"
      // leaves "files/12/001.png", which is then looked up below question-pool.
      std::string path = a.object_key.substr(sizeof kBundle - 1);
      std::replace(path.begin(), path.end(), '\\', '/');
      InsideFile f;
      try {
        const auto inside = CleanInside(path);
        if (!inside) throw std::runtime_error("no such file or directory");
        f = OpenInside(r.root, JoinRel(media_root, *inside));
      } catch (const std::exception& e) {
        throw std::runtime_error("缺少题池媒体 " + path + ": " + e.what());
      }
      std::string ext = GuessMediaExt(a.content_type, path);
      const std::string key = qbm::BuildPoolObjectKey(created.id, crypto::Uuid4(), ext);
      const std::string ct = a.content_type.empty() ? "application/octet-stream" : a.content_type;
      try {
        PutFileObject(r.minio, key, f, ct);
      } catch (const std::exception& e) {
        throw std::runtime_error("上传题池媒体 " + path + ": " + e.what());
      }
      a.bucket = kMediaBucket;
      a.object_key = key;
      // The size of the file that was opened replaces the one recorded in the pack.
      a.size_bytes = f.size();
      a.url.clear();
    });
    // `in` still holds the fields of the create, so the update repeats them and changes only the
    // body and the status.
    in.body_json = qbm::ToJSON(stored).dump();
    in.status = str("status");
    if (in.status.empty()) in.status = "draft";
    repository::UpdateQuestionPoolItem(r.store, created.id, in);
    ++n;
  }
  return n;
}

}  // namespace orvella::contentpack
