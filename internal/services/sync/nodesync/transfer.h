// Moving files between the object store and the upper node without holding them whole in
// memory: a download goes through a scratch file into the store, an upload reads the stored
// object as it is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "internal/services/sync/client/syncclient.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::nodesync {

// How long one object-store call of a transfer may take.
inline constexpr auto kStoreCallTimeout = std::chrono::seconds(600);

// Runs `download` with a sink that writes a scratch file, then stores the file in `bucket`
// under `key` with the download's content type; returns what the download reported. The
// download's errors pass; a failed store throws std::runtime_error with the store's text.
syncclient::Download DownloadIntoStore(
    const s3::Client& minio, const std::string& bucket, const std::string& key,
    const std::function<syncclient::Download(const syncclient::Sink&)>& download);

// Runs `upload` with a source that reads the object `bucket`/`key` while it is sent (a reader
// thread fills a local socket pair, so at most a socket buffer of it is held). An error of the
// store's read is thrown once the upload has ended.
void UploadFromStore(const s3::Client& minio, const std::string& bucket, const std::string& key,
                     const std::function<void(const syncclient::Source&)>& upload);

}  // namespace orvella::nodesync
