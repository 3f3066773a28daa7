/*
 * Builds the PostgreSQL, Redis and object-store clients from the configuration and owns them for
 * as long as the Clients object lives. New runs in a fixed order: pool, Redis client, object-store
 * client, then the bucket check, which needs both that last client and the copied bucket list. A
 * failure there surfaces as an exception whose text names the stage. Once built, Ping probes all
 * three stores in parallel and PingSummary turns the result into one line.
 */
#include "internal/runtime/storage/clients.h"

#include <exception>
#include <future>
#include <stdexcept>

#include "internal/runtime/config/config.h"
#include "internal/runtime/storage/rewrite.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "platform/s3/s3.h"

namespace orvella::storage {

// Defined here because the header only forward-declares the client types, and unique_ptr needs the
// complete types to delete them.
Clients::~Clients() = default;

std::unique_ptr<Clients> Clients::New(Deadline deadline, const config::Config& cfg) {
  // The constructor is private, so std::make_unique can't reach it.
  std::unique_ptr<Clients> c(new Clients());
  try {
    pg::PoolOptions po;
    po.max_conns = static_cast<int>(cfg.postgres.max_conns);
    po.statement_timeout = std::chrono::seconds(cfg.postgres.statement_timeout_sec);
    po.acquire_wait = std::chrono::seconds(cfg.postgres.acquire_timeout_sec);
    c->postgres_ = std::make_unique<pg::Pool>(cfg.postgres.url, po);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("postgres connect: ") + e.what());
  }

  redis::Options ro;
  ro.addr = cfg.redis.addr;
  ro.password = cfg.redis.password;
  ro.db = static_cast<int>(cfg.redis.db);
  // Zero or a negative value keeps the timeout that redis::Options starts with.
  if (cfg.redis.timeout_ms > 0) ro.timeout = std::chrono::milliseconds(cfg.redis.timeout_ms);
  ro.breaker_retry = std::chrono::seconds(1);
  // One line when Redis goes away and one when it is back, however many calls fail between.
  ro.on_state = [addr = cfg.redis.addr](bool available, const std::string& cause) {
    if (available) {
      log::Info("redis available again", {{"addr", addr}});
    } else {
      log::Warn("redis unavailable: presence updates skipped", {{"addr", addr}, {"error", cause}});
    }
  };
  c->redis_ = std::make_unique<redis::Client>(ro);

  try {
    s3::Config sc;
    sc.endpoint = cfg.minio.endpoint;
    sc.access_key = cfg.minio.access_key;
    sc.secret_key = cfg.minio.secret_key;
    sc.use_ssl = cfg.minio.use_ssl;
    sc.region = cfg.minio.region;
    c->minio_ = std::make_unique<s3::Client>(sc);
  } catch (const std::exception& e) {
    c->Close();
    throw std::runtime_error(std::string("minio client: ") + e.what());
  }

  // Must be set before EnsureBuckets, which loops over buckets_; with an empty list it would check
  // nothing.
  c->buckets_ = cfg.minio.buckets;
  c->minio_endpoint_ = cfg.minio.endpoint;
  c->minio_public_host_ = cfg.minio.public_endpoint;

  try {
    c->EnsureBuckets(deadline);
  } catch (...) {
    c->Close();
    // Rethrown unchanged, as EnsureBuckets has already named the bucket and the step.
    throw;
  }
  return c;
}

// Stops at the first bucket that fails and leaves those already made in place. Running it again is
// harmless, since existing buckets are skipped.
void Clients::EnsureBuckets(Deadline deadline) {
  for (const auto& bucket : buckets_) {
    bool exists = false;
    try {
      exists = minio_->BucketExists(bucket, deadline);
    } catch (const std::exception& e) {
      throw std::runtime_error("check bucket " + bucket + ": " + e.what());
    }
    if (exists) continue;
    try {
      minio_->MakeBucket(bucket, deadline);
    } catch (const s3::Error& e) {
      // Another server sharing the store made it between the check and the make.
      if (e.code() == "BucketAlreadyOwnedByYou") continue;
      // This code doesn't say whose bucket it is, so a second lookup decides: if the bucket is now
      // visible, the start goes on.
      if (e.code() == "BucketAlreadyExists") {
        bool ours = false;
        try {
          ours = minio_->BucketExists(bucket, deadline);
        } catch (const std::exception& e) {
          // A failed lookup is only logged; the exception thrown below carries the make's own
          // error.
          log::Warn("bucket ownership not checked",
                    {{"bucket", bucket}, {"error", std::string(e.what())}});
          ours = false;
        }
        if (ours) continue;
      }
      throw std::runtime_error("create bucket " + bucket + ": " + e.what());
    } catch (const std::exception& e) {
      throw std::runtime_error("create bucket " + bucket + ": " + e.what());
    }
  }
}

std::map<std::string, std::string> Clients::Ping() {
  // The three checks run side by side, each within its own three seconds, so one store that
  // hangs neither delays nor fails the others.
  auto check = [](auto&& ping) {
    // launch::async forces a thread for each check; the default policy could defer them and run
    // them one after another inside get(). The exception becomes text here, so get() returns it as
    // a value.
    return std::async(std::launch::async, [ping = std::forward<decltype(ping)>(ping)] {
      try {
        ping(std::chrono::steady_clock::now() + std::chrono::seconds(3));
        return std::string("ok");
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    });
  };
  auto pg = check([this](Deadline d) { postgres_->Ping(d); });
  auto redis = check([this](Deadline d) { redis_->Ping(d); });
  auto minio = check([this](Deadline d) { minio_->ListBuckets(d); });
  // Waiting on all three takes about as long as the slowest, not the sum, and no task that uses
  // this object is left running on return.
  return {{"postgres", pg.get()}, {"redis", redis.get()}, {"minio", minio.get()}};
}

// The null checks matter because New calls this on a partly built object. The pointers are kept,
// so the accessors still return the closed clients.
void Clients::Close() {
  if (postgres_) postgres_->Close();
  if (redis_) redis_->Close();
}

std::string Clients::RewritePresignedURL(const std::string& url) const {
  return RewriteMinIOHost(url, minio_endpoint_, minio_public_host_);
}

// Entries come out in the map's key order. With minio "ok", postgres "timeout" and redis
// "refused", the result is "postgres: timeout; redis: refused". An empty map also gives "all
// checks ok".
std::string PingSummary(const std::map<std::string, std::string>& checks) {
  std::string out;
  for (const auto& [name, value] : checks) {
    if (value == "ok") continue;
    if (!out.empty()) out += "; ";
    out += name + ": " + value;
  }
  return out.empty() ? "all checks ok" : out;
}

}  // namespace orvella::storage
