#include "tests/harness/s3_client.h"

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

}  // namespace orvella::testing
