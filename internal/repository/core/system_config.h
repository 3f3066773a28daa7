// system_config: small persistent node settings as text keys and values. GetConfig is the one
// reader; every writer upserts through SetConfig.
#pragma once

#include <string>

#include "internal/repository/core/store.h"

namespace pqxx {
class transaction_base;
}

namespace orvella::repository {

// The value stored under `key`, unchanged (a NULL value reads as ""). Throws NoRows when the key
// has no row; readers treat any error as "not set".
std::string GetConfig(Store& store, const std::string& key);

// Inserts or replaces the value of `key`, stamping updated_at with the current time.
void SetConfig(Store& store, const std::string& key, const std::string& value);
// The same inside a caller's transaction.
void SetConfig(pqxx::transaction_base& tx, const std::string& key, const std::string& value);

// Whether "setup_completed" is exactly "true". A read error, a missing row included, throws.
bool IsSetupCompleted(Store& store);

}  // namespace orvella::repository
