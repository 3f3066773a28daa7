#include "internal/repository/screens/session_teaching_assets.h"

#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

std::string TextOf(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("teaching asset: bad ") + key);
  return it->get<std::string>();
}

int64_t IntOf(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) throw std::runtime_error(std::string("teaching asset: bad ") + key);
  return it->get<int64_t>();
}

TeachingAsset AssetFromJSON(const nlohmann::ordered_json& e) {
  if (!e.is_object()) throw std::runtime_error("teaching assets: entry is not an object");
  TeachingAsset a;
  a.id = TextOf(e, "id");
  a.asset_type = TextOf(e, "asset_type");
  a.title = TextOf(e, "title");
  a.file_name = TextOf(e, "file_name");
  a.object_key = TextOf(e, "object_key");
  a.bucket = TextOf(e, "bucket");
  a.play_url = TextOf(e, "play_url");
  a.size_bytes = IntOf(e, "size_bytes");
  a.uploaded_at = IntOf(e, "uploaded_at");
  return a;
}

// The stored list as JSON: an empty array for NULL, empty, "null" or "[]".
nlohmann::ordered_json StoredList(const std::string& raw) {
  if (raw.empty() || raw == "null" || raw == "[]") return nlohmann::ordered_json::array();
  nlohmann::ordered_json list = nlohmann::ordered_json::parse(raw);
  if (!list.is_array()) throw std::runtime_error("teaching assets: not a list");
  return list;
}

}  // namespace

nlohmann::ordered_json ToJSON(const TeachingAsset& a) {
  nlohmann::ordered_json j{{"id", a.id}, {"asset_type", a.asset_type}};
  if (!a.title.empty()) j["title"] = a.title;
  j["file_name"] = a.file_name;
  j["object_key"] = a.object_key;
  j["bucket"] = a.bucket;
  j["play_url"] = a.play_url;
  if (a.size_bytes != 0) j["size_bytes"] = a.size_bytes;
  j["uploaded_at"] = a.uploaded_at;
  return j;
}

std::vector<TeachingAsset> ListSessionTeachingAssets(Store& store, int64_t session_id) {
  pg::Result rows =
      store.pool.Query("SELECT teaching_assets FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const nlohmann::ordered_json list = StoredList(pg::Text(rows[0][0]));
  std::vector<TeachingAsset> out;
  out.reserve(list.size());
  for (const nlohmann::ordered_json& e : list) out.push_back(AssetFromJSON(e));
  return out;
}

TeachingAsset AppendSessionTeachingAsset(Store& store, int64_t session_id,
                                         const TeachingAsset& asset) {
  return store.pool.WithTx([&](pg::Work& tx) {
    const pg::Result rows =
        pg::Exec(tx, "SELECT teaching_assets FROM sessions WHERE id = $1 FOR UPDATE", session_id);
    if (rows.empty()) throw NotFound();
    nlohmann::ordered_json list = StoredList(pg::Text(rows[0][0]));
    for (const nlohmann::ordered_json& e : list) {
      TeachingAsset stored = AssetFromJSON(e);
      if (stored.id == asset.id) return stored;
    }
    // Stored entries are written back exactly as they were read.
    list.push_back(ToJSON(asset));
    if (WriteSessionDocument(tx, session_id, SessionDocument::kTeachingAssets, list.dump()) == 0) {
      throw NotFound();
    }
    return asset;
  });
}

}  // namespace orvella::repository
