// The node settings of the sync family as the service's parts read and write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/services/sync/client/syncclient.h"

namespace orvella::nodesync {

// The node setting holding the sync token, sealed under the node's secret.
inline constexpr char kSyncTokenKey[] = "sync_cloud_token";
// The node setting holding the upper address that issued that token: the token goes to no other.
inline constexpr char kSyncTokenURLKey[] = "sync_token_upper_url";

// The value under `key` when present and not blank; a missing key or a failed read is none.
std::optional<std::string> NodeSetting(repository::Store& store, const std::string& key);
std::string NodeSettingOr(repository::Store& store, const std::string& key,
                          const std::string& fallback);

// The one reader of the stored sync token: opened with the node's secret; a value that cannot
// be opened counts as none. The token is never shown or logged.
std::optional<std::string> StoredSyncToken(repository::Store& store, const std::string& secret);
// The token as it is stored.
std::string SealSyncToken(const std::string& secret, const std::string& token);

// Whether two upper addresses name one node: equal once trimmed and without trailing "/".
bool SameUpper(std::string_view a, std::string_view b);

// The link to the upper node as the node settings hold it: the address (sync_upper_url), this
// node's code there (sync_school_code) and the sync token, each trimmed and empty when missing;
// the token only when that address issued it.
syncclient::Options StoredLink(repository::Store& store, const std::string& secret);

}  // namespace orvella::nodesync
