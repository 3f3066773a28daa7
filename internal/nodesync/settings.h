// The node settings of the sync family as the service's parts read and write them.
#pragma once

#include <optional>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::nodesync {

// The node setting holding the sync token, sealed under the node's secret.
inline constexpr char kSyncTokenKey[] = "sync_cloud_token";

// The value under `key` when present and not blank; a missing key or a failed read is none.
std::optional<std::string> NodeSetting(repository::Store& store, const std::string& key);
std::string NodeSettingOr(repository::Store& store, const std::string& key,
                          const std::string& fallback);

// The one reader of the stored sync token: opened with the node's secret; a value that cannot
// be opened counts as none. The token is never shown or logged.
std::optional<std::string> StoredSyncToken(repository::Store& store, const std::string& secret);
// The token as it is stored.
std::string SealSyncToken(const std::string& secret, const std::string& token);

}  // namespace orvella::nodesync
