// The test object store: the client settings of the local S3 server the test command starts
// (overridable through ORVELLA_TEST_S3_*), and a bucket made once for suites that share it.
#pragma once

#include <string>

#include "platform/s3/s3.h"

namespace orvella::testing {

s3::Config TestS3Config();

// Makes the bucket unless it exists; suites running side by side may race to make it, so a
// failed make is fine when the bucket exists afterwards. Whether the bucket exists.
bool EnsureBucket(const s3::Client& client, const std::string& bucket);

// Waits (up to five seconds) until the object is visible in the bucket: the local test server
// answers a PUT before its file is fully on disk. Whether it became visible.
bool AwaitObject(const s3::Client& client, const std::string& bucket, const std::string& key);

// PUTs bytes to a presigned upload URL with the Content-Type it was signed for, then waits for the
// object (AwaitObject). Whether both happened.
bool PutSigned(const s3::Client& client, const std::string& url, const std::string& bucket,
               const std::string& key, const std::string& content_type, const std::string& bytes);

// A verifying front of the test stack's S3 server of its own (the stack's scripts/s3proxy.py,
// ORVELLA_TEST_S3_PROXY, before the same server, ORVELLA_TEST_S3_UPSTREAM) that takes requests
// signed for `region` only: a store in another region. It ends with the object (or with the test
// process). Throws when the stack names no front or it does not come up.
class ObjectStoreFront {
 public:
  explicit ObjectStoreFront(const std::string& region);
  ~ObjectStoreFront();
  ObjectStoreFront(const ObjectStoreFront&) = delete;
  ObjectStoreFront& operator=(const ObjectStoreFront&) = delete;

  // "127.0.0.1:<port>", for minio.endpoint.
  const std::string& endpoint() const { return endpoint_; }

 private:
  int pid_ = -1;
  std::string endpoint_;
};

}  // namespace orvella::testing
