// Client of S3-compatible object stores (MinIO in production), signed with AWS Signature V4.
//
// A Client never changes after construction and is safe for use from many threads at once. Its
// calls go through platform/httpclient: in a fiber they yield while waiting on the store and hold
// no thread, and GetObjectTo's sink runs in the calling fiber (it may write to a slow client: the
// download then reads the store no faster than the client takes the bytes).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::s3 {

using Clock = std::chrono::steady_clock;
// The moment by which an operation must finish; kNoDeadline means none.
using Deadline = Clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();
inline Deadline After(std::chrono::milliseconds d) { return Clock::now() + d; }

struct Config {
  std::string endpoint;  // "host:port", no scheme and no path
  std::string access_key;
  std::string secret_key;
  std::string session_token;  // empty: none
  bool use_ssl = false;
  std::string region = "us-east-1";
  // Path-style addressing ("host/bucket/key"); false puts the bucket in the host name.
  bool path_style = true;
  std::chrono::milliseconds connect_timeout{30000};
};

// An error reply of the store.
class Error : public std::runtime_error {
 public:
  Error(int status, std::string code, std::string message, std::string bucket = {},
        std::string key = {}, std::string request_id = {});

  int status() const { return status_; }  // HTTP status; 0 when raised before any request
  const std::string& code() const { return code_; }  // "NoSuchKey", "NoSuchBucket", ...
  const std::string& message() const { return message_; }
  const std::string& bucket() const { return bucket_; }
  const std::string& key() const { return key_; }
  const std::string& request_id() const { return request_id_; }
  // A missing bucket or object.
  bool NotFound() const;

 private:
  int status_;
  std::string code_, message_, bucket_, key_, request_id_;
};

// Whether `e` is an Error telling of a missing bucket or object.
bool IsNotFound(const std::exception& e);

// The operation's deadline passed; what() is "context deadline exceeded".
class DeadlineExceeded : public std::runtime_error {
 public:
  DeadlineExceeded() : std::runtime_error("context deadline exceeded") {}
};

// Whether `e` tells that the store could not be used at all rather than refusing the call: no
// connection, no reply in time (DeadlineExceeded), or a reply of status 500 and above.
bool IsUnavailable(const std::exception& e);

// Thrown by callers that met an IsUnavailable failure where a client should learn only that the
// store is down; what() is "storage unavailable".
class Unavailable : public std::runtime_error {
 public:
  Unavailable() : std::runtime_error("storage unavailable") {}
};

struct BucketInfo {
  std::string name;
  std::chrono::system_clock::time_point creation_date;
};

struct ObjectInfo {
  std::string key;
  int64_t size = 0;
  std::string etag;  // without quotes
  std::string content_type;
  std::chrono::system_clock::time_point last_modified;
  std::map<std::string, std::string> user_metadata;  // lower-case names, without "x-amz-meta-"
  // A common prefix of a non-recursive listing ("dir/"), not an object.
  bool is_prefix = false;
};

struct PutOptions {
  std::string content_type;  // "application/octet-stream" when empty
  std::map<std::string, std::string> user_metadata;
  std::string cache_control;
  std::string content_disposition;
};

struct GetOptions {
  // A byte range: from `offset`, `length` bytes (-1: to the end). The default is the whole object.
  int64_t offset = 0;
  int64_t length = -1;
};

struct ListOptions {
  std::string prefix;
  // All keys below the prefix; otherwise one level, with deeper keys folded into prefixes at "/".
  bool recursive = false;
  int max_keys = 0;  // page size of each request; 0 leaves it to the store (1000)
  std::string start_after;
  bool use_v1 = false;  // the older listing call, for stores without the newer one
};

using BodySink = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  // Throws std::invalid_argument when the endpoint is empty, has a scheme or a path, or is not a
  // host name or IP address with an optional numeric port.
  explicit Client(Config config);

  const Config& config() const { return config_; }

  bool BucketExists(const std::string& bucket, Deadline deadline = kNoDeadline) const;
  // In the configured region; no location body for "us-east-1"; no object locking.
  void MakeBucket(const std::string& bucket, Deadline deadline = kNoDeadline) const;
  void RemoveBucket(const std::string& bucket, Deadline deadline = kNoDeadline) const;
  std::vector<BucketInfo> ListBuckets(Deadline deadline = kNoDeadline) const;

  // Both return the new object's ETag. FPutObject streams the file.
  std::string PutObject(const std::string& bucket, const std::string& key, std::string_view data,
                        const PutOptions& options = {}, Deadline deadline = kNoDeadline) const;
  std::string FPutObject(const std::string& bucket, const std::string& key, const std::string& path,
                         const PutOptions& options = {}, Deadline deadline = kNoDeadline) const;

  // Streams `size` bytes taken from `source` (as httpclient::Request::body_source: it fills up to
  // `max` bytes and returns how many) into the object; the body is sent unsigned
  // (UNSIGNED-PAYLOAD), as it is read once and never held whole. Returns the new object's ETag.
  std::string PutObjectFrom(const std::string& bucket, const std::string& key, int64_t size,
                            const std::function<size_t(char* buf, size_t max)>& source,
                            const PutOptions& options = {}, Deadline deadline = kNoDeadline) const;

  std::string GetObject(const std::string& bucket, const std::string& key,
                        const GetOptions& options = {}, Deadline deadline = kNoDeadline) const;
  // Streams the content to `sink`; returns what the reply tells of the object (size is the whole
  // object's size, also for a range).
  ObjectInfo GetObjectTo(const std::string& bucket, const std::string& key, const BodySink& sink,
                         const GetOptions& options = {}, Deadline deadline = kNoDeadline) const;
  // Writes the content to `path` (through a temporary file beside it).
  ObjectInfo FGetObject(const std::string& bucket, const std::string& key, const std::string& path,
                        const GetOptions& options = {}, Deadline deadline = kNoDeadline) const;

  ObjectInfo StatObject(const std::string& bucket, const std::string& key,
                        Deadline deadline = kNoDeadline) const;
  // Server-side copy of an object (up to 5 GiB) within the store, its content type and metadata
  // kept; returns the new object's ETag.
  std::string CopyObject(const std::string& src_bucket, const std::string& src_key,
                         const std::string& dst_bucket, const std::string& dst_key,
                         Deadline deadline = kNoDeadline) const;
  // Removing a missing object is not an error.
  void RemoveObject(const std::string& bucket, const std::string& key,
                    Deadline deadline = kNoDeadline) const;

  // Calls `fn` for each object (and, when not recursive, each common prefix) in key order, page
  // after page, until the listing ends or `fn` returns false.
  void ListObjects(const std::string& bucket, const ListOptions& options,
                   const std::function<bool(const ObjectInfo&)>& fn,
                   Deadline deadline = kNoDeadline) const;
  std::vector<ObjectInfo> ListObjects(const std::string& bucket, const ListOptions& options = {},
                                      Deadline deadline = kNoDeadline) const;

  // Presigned URLs on the endpoint's host; `expiry` from 1 second to 7 days. `query` adds
  // signed parameters such as "response-content-disposition".
  std::string PresignGet(const std::string& bucket, const std::string& key,
                         std::chrono::seconds expiry,
                         const std::vector<std::pair<std::string, std::string>>& query = {}) const;
  std::string PresignPut(const std::string& bucket, const std::string& key,
                         std::chrono::seconds expiry) const;
  // A PUT that the store accepts only with exactly this Content-Type header (signed).
  std::string PresignPut(const std::string& bucket, const std::string& key,
                         std::chrono::seconds expiry, const std::string& content_type) const;

 private:
  struct Call;
  struct Reply;
  Reply Execute(Call& call, Deadline deadline) const;
  std::string Host(const std::string& bucket) const;
  std::string Path(const std::string& bucket, const std::string& key) const;
  std::string Presign(const std::string& method, const std::string& bucket, const std::string& key,
                      std::chrono::seconds expiry,
                      std::vector<std::pair<std::string, std::string>> query,
                      const std::string& content_type = "") const;
  ObjectInfo Download(const std::string& bucket, const std::string& key, const BodySink& sink,
                      const std::string& path, const GetOptions& options, Deadline deadline) const;

  Config config_;
  std::string host_;  // endpoint with a default port left out
  // Set once the store turns the newer listing call down.
  std::shared_ptr<std::atomic<bool>> list_v1_;
};

}  // namespace orvella::s3
