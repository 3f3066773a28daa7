#include "tests/harness/s3_client.h"

#include <chrono>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {

s3::Config TestS3Config() {
  s3::Config c;
  c.endpoint = EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
  c.access_key = EnvOr("ORVELLA_TEST_S3_ACCESS_KEY", "S3RVER");
  c.secret_key = EnvOr("ORVELLA_TEST_S3_SECRET_KEY", "S3RVER");
  return c;
}

bool EnsureBucket(const s3::Client& client, const std::string& bucket) {
  try {
    if (!client.BucketExists(bucket)) client.MakeBucket(bucket);
    return true;
  } catch (const s3::Error&) {
    return client.BucketExists(bucket);
  }
}

bool PutSigned(const s3::Client& client, const std::string& url, const std::string& bucket,
               const std::string& key, const std::string& content_type, const std::string& bytes) {
  httpclient::Request put;
  put.method = "PUT";
  put.url = url;
  put.headers = {{"Content-Type", content_type}};
  put.body = bytes;
  return httpclient::Do(put).status == 200 && AwaitObject(client, bucket, key);
}

bool AwaitObject(const s3::Client& client, const std::string& bucket, const std::string& key) {
  for (int i = 0; i < 250; ++i) {
    try {
      client.StatObject(bucket, key);
      return true;
    } catch (const s3::Error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

}  // namespace orvella::testing
