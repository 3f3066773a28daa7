#include "internal/runtime/cloudauth/cloudauth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/crypto/crypto.h"

namespace orvella::cloudauth {
namespace {

constexpr const char* kVars[] = {"ORVELLA_CLOUD_TOKEN_SECRET", "ORVELLA_DEVICE_TOKEN_SECRET",
                                 "ADMIN_SESSION_SECRET"};

std::string B64(std::string_view s) { return crypto::Base64Encode(s, crypto::Base64::kRawUrl); }

std::string Signed(const std::string& payload, std::string_view key,
                   const std::string& alg = "HS256", const EVP_MD* md = EVP_sha256()) {
  const std::string input = B64(R"({"alg":")" + alg + R"(","typ":"JWT"})") + "." + B64(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

std::string Future() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        3600);
}

// The refusal text, or nothing when the token verifies.
std::optional<std::string> Refusal(const std::string& token) {
  try {
    VerifyDeviceToken(token);
    return std::nullopt;
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

// Clears the three key variables for each test and puts back what was there before.
class CloudAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      if (const char* old = std::getenv(v)) saved_[v] = old;
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(CloudAuthTest, VerifiesAndRefuses) {
  const std::string key = "cloud-key";
  setenv("ORVELLA_CLOUD_TOKEN_SECRET", key.c_str(), 1);
  const std::string exp = Future();

  const DeviceClaims c = VerifyDeviceToken(
      Signed(R"({"typ":"orvella_device","school":"S-1","sub":"dev-9","exp":)" + exp + "}", key));
  EXPECT_EQ(c.typ, "orvella_device");
  EXPECT_EQ(c.school, "S-1");
  EXPECT_EQ(c.registered.subject, "dev-9");

  const std::string kToken = "invalid device token";
  const std::string kClaims = "invalid device claims";
  struct Case {
    std::string name;
    std::string token;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"no school, no expiry", Signed(R"({"typ":"orvella_device","sub":"d"})", key), std::nullopt},
      {"extra claims", Signed(R"({"typ":"orvella_device","sub":"d","iss":"cloud","x":[1]})", key),
       std::nullopt},
      {"empty sub", Signed(R"({"typ":"orvella_device","sub":""})", key), kClaims},
      {"missing sub", Signed(R"({"typ":"orvella_device"})", key), kClaims},
      {"other typ", Signed(R"({"typ":"device","sub":"d"})", key), kClaims},
      {"typ in capitals", Signed(R"({"typ":"ORVELLA_DEVICE","sub":"d"})", key), kClaims},
      {"missing typ", Signed(R"({"sub":"d"})", key), kClaims},
      {"HS512 under the right key",
       Signed(R"({"typ":"orvella_device","sub":"d"})", key, "HS512", EVP_sha512()), kToken},
      {"expired", Signed(R"({"typ":"orvella_device","sub":"d","exp":1000})", key), kToken},
      {"not yet valid", Signed(R"({"typ":"orvella_device","sub":"d","nbf":)" + exp + "}", key),
       kToken},
      {"wrong key", Signed(R"({"typ":"orvella_device","sub":"d"})", "other"), kToken},
      {"school not a text", Signed(R"({"typ":"orvella_device","sub":"d","school":7})", key),
       kToken},
      {"garbage", "abc", kToken},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.token), c.refusal) << c.name;
}

TEST_F(CloudAuthTest, KeyComesFromFirstNonBlankVariable) {
  const std::string body = R"({"typ":"orvella_device","sub":"d"})";
  EXPECT_EQ(Secret(), std::nullopt);
  EXPECT_EQ(Refusal(Signed(body, "")), "invalid device token");
  EXPECT_EQ(Refusal(Signed(body, "k")), "invalid device token");

  setenv("ADMIN_SESSION_SECRET", "admin-key", 1);
  EXPECT_EQ(Secret(), "admin-key");
  EXPECT_EQ(Refusal(Signed(body, "admin-key")), std::nullopt);

  setenv("ORVELLA_DEVICE_TOKEN_SECRET", "device-key", 1);
  setenv("ORVELLA_CLOUD_TOKEN_SECRET", " \t\u3000", 1);  // blank counts as unset
  EXPECT_EQ(Secret(), "device-key");
  EXPECT_EQ(Refusal(Signed(body, "device-key")), std::nullopt);
  EXPECT_EQ(Refusal(Signed(body, "admin-key")), "invalid device token");

  // The key is the value as set, surrounding blanks included.
  setenv("ORVELLA_CLOUD_TOKEN_SECRET", " cloud ", 1);
  EXPECT_EQ(Secret(), " cloud ");
  EXPECT_EQ(Refusal(Signed(body, " cloud ")), std::nullopt);
  EXPECT_EQ(Refusal(Signed(body, "cloud")), "invalid device token");

  for (const char* v : kVars) setenv(v, "  ", 1);
  EXPECT_EQ(Secret(), std::nullopt);
  EXPECT_EQ(Refusal(Signed(body, "  ")), "invalid device token");
}

}  // namespace
}  // namespace orvella::cloudauth
