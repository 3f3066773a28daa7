#include "internal/runtime/storage/clients.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "internal/runtime/config/config.h"
#include "platform/web/web.h"

namespace orvella::storage {
namespace {

// An object store that loses the bucket race: the bucket is missing when asked, and when the
// server makes it, another server has just made it (the make is refused, the bucket is there).
class RacedStore {
 public:
  // `code` is the refusal of the make; `appears` whether the bucket exists afterwards.
  RacedStore(std::string code, bool appears) : code_(std::move(code)), appears_(appears) {
    auto router = std::make_shared<web::Router>();
    web::Group g = router->Root();
    g.Handle("HEAD", "/:bucket", [this](web::Context& c) { c.Status(made_ ? 200 : 404); });
    g.PUT("/:bucket", [this](web::Context& c) {
      made_ = appears_;
      c.Data(409, "application/xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code_ +
                 "</Code><Message>The requested bucket already exists</Message></Error>");
    });
    web::ServerOptions opts;
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 1;
    opts.worker_threads = 2;
    server_ = std::make_unique<web::Server>(opts, router);
    server_->Listen();
    thread_ = std::thread([this] { server_->ListenAndServe(); });
  }
  ~RacedStore() {
    server_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    thread_.join();
  }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

 private:
  std::string code_;
  bool appears_;
  std::atomic<bool> made_{false};
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
};

config::Config ConfigFor(const std::string& endpoint) {
  config::Config cfg;
  cfg.postgres.url = "postgresql://u@127.0.0.1:1/db?sslmode=disable";  // parsed, never dialled
  cfg.redis.addr = "127.0.0.1:1";
  cfg.minio.endpoint = endpoint;
  cfg.minio.access_key = "k";
  cfg.minio.secret_key = "s";
  cfg.minio.buckets = {"videos"};
  return cfg;
}

TEST(StorageBuckets, ABucketMadeByAnotherServerMeanwhileIsReady) {
  for (const char* code : {"BucketAlreadyExists", "BucketAlreadyOwnedByYou"}) {
    RacedStore store(code, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_ptr<Clients> c;
    EXPECT_NO_THROW(c = Clients::New(deadline, ConfigFor(store.Endpoint()))) << code;
    if (c) c->Close();
  }
}

TEST(StorageBuckets, ABucketOfSomeoneElseStillStopsTheStart) {
  // The name is taken, and not by this store's account: the start fails with the store's text.
  RacedStore store("BucketAlreadyExists", false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  try {
    Clients::New(deadline, ConfigFor(store.Endpoint()));
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "create bucket videos: The requested bucket already exists");
  }
}

}  // namespace
}  // namespace orvella::storage
