// The question service: answers one question in natural language by a fixed intent, by one
// SELECT written by the local model and run read-only, or by a clarification. Made once at
// start-up and shared by every request; it keeps nothing between questions and writes nothing.
// Its one shared state is the count of model SQL runs under way (the reader's bounds).
#pragma once

#include <stdexcept>
#include <string>

#include "internal/repository/ai/model_sql.h"
#include "internal/repository/core/store.h"
#include "internal/runtime/config/config.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/nlquery/records.h"

namespace orvella::nlquery {

class Service {
 public:
  // The nl_query section and the server mode of `cfg`; the client is built from nl_query's
  // address, model and time-out. Model SQL logs in as the reader role on the database of
  // postgres.url, at most a quarter of the store's pool at once (at least one) and one per user,
  // each connection opened within the pool's acquire wait.
  Service(repository::Store& store, const config::Config& cfg);

  // Every outcome, failures inside the question included, is a Result; a model SQL run beyond
  // the bounds throws repository::ModelSQLBusy.
  Result Query(const QueryInput& in, const CancelCheck& cancelled = {}) const;

  const std::string& mode() const { return mode_; }
  const config::NlQueryConfig& cfg() const { return cfg_; }
  repository::Store& store() const { return store_; }

 private:
  Result RunIntent(const QueryInput& in, const std::string& knowledge,
                   const CancelCheck& cancelled) const;
  // Throws: the model's, the validator's or the database's error.
  Result RunText2SQL(const QueryInput& in, const std::string& knowledge,
                     const CancelCheck& cancelled) const;

  repository::Store& store_;
  const config::NlQueryConfig& cfg_;
  std::string mode_;
  OllamaClient ollama_;
  repository::ModelSQLReader reader_;
};

}  // namespace orvella::nlquery
