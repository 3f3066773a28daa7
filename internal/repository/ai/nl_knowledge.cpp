/*
 * Keeps the retrieval pieces in nl_knowledge, identified by kind, title and source. Writing goes
 * through an upsert, so loading the same piece twice leaves one row; listing and counting see
 * active pieces only. Vectors are written as JSON text and come back through DecodeEmbedding.
 */
#include "internal/repository/ai/nl_knowledge.h"

#include <nlohmann/json.hpp>

#include "internal/repository/ai/embedding_json.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
void UpsertNLKnowledge(Store& store, const NLKnowledgeRow& row) {
  // A missing vector is sent as the JSON value null, not as SQL NULL; on reading it is no array,
  // so DecodeEmbedding gives none again.
  const std::string embedding =
      row.embedding ? nlohmann::json(*row.embedding).dump() : std::string("null");
  // ON CONFLICT needs a unique index on (kind, title, source); PostgreSQL rejects the statement
  // without one.
  store.pool.Exec(
      "INSERT INTO nl_knowledge (kind, title, content, embedding, metadata, source, is_active, "
      "updated_at) VALUES ($1, $2, $3, $4::jsonb, '{}'::jsonb, $5, $6, now()) "
      "ON CONFLICT (kind, title, source) DO UPDATE SET content = EXCLUDED.content, "
      "embedding = EXCLUDED.embedding, is_active = EXCLUDED.is_active, updated_at = now()",
      row.kind, row.title, row.content, embedding, row.source, row.is_active);
}

std::vector<NLKnowledgeRow> ListNLKnowledge(Store& store, const std::vector<std::string>& kinds) {
  const std::string cols =
      "SELECT id, kind, title, content, embedding, source, is_active FROM nl_knowledge WHERE "
      "is_active";
  // The text with $1 is used only when there are kinds to bind, since the parameter count must
  // match the statement.
  const pg::Result rows = kinds.empty() ? store.pool.Query(cols)
                                        : store.pool.Query(cols + " AND kind = ANY($1::text[])",
                                                           pg::ArrayLiteral(kinds));
  std::vector<NLKnowledgeRow> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    out.push_back({.id = r[0].as<int64_t>(),
                   .kind = r[1].as<std::string>(),
                   .title = r[2].as<std::string>(),
                   .content = r[3].as<std::string>(),
                   .embedding = DecodeEmbedding(r[4]),
                   .source = r[5].as<std::string>(),
                   .is_active = r[6].as<bool>()});
  }
  return out;
}

std::map<std::string, int64_t> CountNLKnowledgeByKind(Store& store) {
  std::map<std::string, int64_t> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT kind, COUNT(*) FROM nl_knowledge WHERE is_active GROUP BY kind")) {
    // GROUP BY returns one row per kind, so no entry is overwritten.
    out[r[0].as<std::string>()] = r[1].as<int64_t>();
  }
  return out;
}

// Inactive pieces go too, as is_active is not looked at.
void DeleteFixedNLKnowledge(Store& store) {
  store.pool.Exec("DELETE FROM nl_knowledge WHERE source <> 'audit'");
}

}  // namespace orvella::repository
