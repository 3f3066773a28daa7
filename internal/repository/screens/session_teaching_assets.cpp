#include "internal/repository/screens/session_teaching_assets.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

std::string TextOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("teaching asset: bad ") + key);
  return it->get<std::string>();
}

int64_t IntOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return 0;
  if (!it->is_number_integer()) throw std::runtime_error(std::string("teaching asset: bad ") + key);
  return it->get<int64_t>();
}

}  // namespace

std::vector<TeachingAsset> ListSessionTeachingAssets(Store& store, int64_t session_id) {
  pqxx::result rows =
      store.pool.Query("SELECT teaching_assets FROM sessions WHERE id = $1", session_id);
  if (rows.empty()) throw NotFound();
  const std::string raw = pg::Text(rows[0][0]);
  std::vector<TeachingAsset> out;
  if (raw.empty() || raw == "null" || raw == "[]") return out;
  const nlohmann::json list = nlohmann::json::parse(raw);
  if (!list.is_array()) throw std::runtime_error("teaching assets: not a list");
  out.reserve(list.size());
  for (const nlohmann::json& e : list) {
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
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace orvella::repository
