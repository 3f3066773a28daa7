// Embedding vectors as the AI tables keep them: a JSON array of numbers, or NULL.
#pragma once

#include <optional>
#include <vector>

#include "platform/pg/result.h"

namespace orvella::repository {

// The vector of a column; none for NULL or a value that is not a JSON array of numbers.
std::optional<std::vector<double>> DecodeEmbedding(const pg::Field& f);

}  // namespace orvella::repository
