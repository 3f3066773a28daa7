// The process-wide storage clients: PostgreSQL pool, Redis client, object-store client.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvella::config {
struct Config;
}
namespace orvella::pg {
class Pool;
}
namespace orvella::redis {
class Client;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::storage {

class Clients {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the pool (parsing the URL only), creates the Redis and object-store clients and makes
  // sure every configured bucket exists. Throws "postgres connect: …", "minio client: …",
  // "check bucket %s: …" or "create bucket %s: …"; nothing stays open after a failure.
  static std::unique_ptr<Clients> New(Deadline deadline, const config::Config& cfg);
  ~Clients();

  void EnsureBuckets(Deadline deadline);
  // "postgres", "redis" and "minio", each "ok" or the error text, under one 3-second deadline.
  std::map<std::string, std::string> Ping();
  // Closes the pool and the Redis client.
  void Close();
  // The presigned URL with the object store's public host.
  std::string RewritePresignedURL(const std::string& url) const;

  pg::Pool& postgres() { return *postgres_; }
  redis::Client& redis() { return *redis_; }
  s3::Client& minio() { return *minio_; }
  const std::vector<std::string>& buckets() const { return buckets_; }
  const std::string& minio_endpoint() const { return minio_endpoint_; }
  const std::string& minio_public_host() const { return minio_public_host_; }

 private:
  Clients() = default;
  std::unique_ptr<pg::Pool> postgres_;
  std::unique_ptr<redis::Client> redis_;
  std::unique_ptr<s3::Client> minio_;
  std::vector<std::string> buckets_;
  std::string minio_endpoint_;
  std::string minio_public_host_;
};

// "all checks ok", or the failing checks of a Ping as "name: error" joined by "; ".
std::string PingSummary(const std::map<std::string, std::string>& checks);

}  // namespace orvella::storage
