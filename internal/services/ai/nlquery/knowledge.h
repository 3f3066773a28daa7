// Retrieval knowledge of the question service: the fixed pieces rebuilt from the server's own
// texts (view columns, glossary, sample intents, questions and SQL, counter-examples), pieces
// from well-rated questions, and the search of the pieces nearest to a question by cosine
// similarity of their embeddings. Everything runs inside the request that asks for it.
#pragma once

#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

double CosineSimilarity(const std::vector<double>& a, const std::vector<double>& b);

struct KnowledgeIndexer {
  repository::Store& store;
  const config::NlQueryRAGConfig& rag;
  OllamaClient client;
  std::string mode;

  // Deletes every piece but those from feedback, then indexes the schema, glossary, intents,
  // examples and counter-examples (one embedding each). The first error ends it.
  void ReindexAll(const CancelCheck& cancelled = {}) const;
};

// Stores a well-rated question (kind "qa", source "audit") when retrieval and feedback
// knowledge are on, the word is "good" and the answer had rows; true when stored.
bool MaybeFeedbackToKnowledge(repository::Store& store, const config::NlQueryRAGConfig& rag,
                              const OllamaClient& client, const std::string& question,
                              const std::string& intent, const std::string& sql, int row_count,
                              const std::string& feedback, const CancelCheck& cancelled = {});

// "-- intent:<intent>" for an intent answer without SQL; "" for none, "unknown" or "text2sql".
std::string AuditSQL(const std::string& sql, const std::string& intent);

struct Retrieval {
  std::vector<KnowledgeHit> hits;
  std::string text;  // "[kind] title\ncontent\n\n" per hit
};

struct Retriever {
  repository::Store& store;
  const config::NlQueryRAGConfig& rag;
  OllamaClient client;

  Retrieval Retrieve(const std::string& question, const std::string& mode,
                     const CancelCheck& cancelled = {}) const;
};

}  // namespace orvella::nlquery
