// Retrieval knowledge of the natural-language query: short pieces (view columns, glossary terms,
// sample questions and SQL, well-rated questions) with their embedding vectors.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct NLKnowledgeRow {
  int64_t id = 0;
  std::string kind;  // "schema", "glossary", "intent", "example", "qa"
  std::string title;
  std::string content;
  std::optional<std::vector<double>> embedding;  // none when not a JSON array of numbers
  std::string source;                            // "audit" marks pieces from user feedback
  bool is_active = true;
};

// Inserts the piece, or replaces content, embedding and is_active of the piece with the same
// kind, title and source (its metadata stays); updated_at is now either way.
void UpsertNLKnowledge(Store& store, const NLKnowledgeRow& row);
// The active pieces of the kinds (every active piece when `kinds` is empty); no order.
std::vector<NLKnowledgeRow> ListNLKnowledge(Store& store, const std::vector<std::string>& kinds);
// Active pieces per kind; kinds without any are absent.
std::map<std::string, int64_t> CountNLKnowledgeByKind(Store& store);
// Every piece whose source is not "audit" (a rebuild of the fixed knowledge starts with it).
void DeleteFixedNLKnowledge(Store& store);

}  // namespace orvella::repository
