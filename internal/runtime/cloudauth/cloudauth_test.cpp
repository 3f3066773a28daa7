/*
 * Tests VerifyDeviceToken against tokens built here from raw JSON and OpenSSL's HMAC, so the
 * signing side does not depend on the jwt library being exercised. Signed makes a token, Refusal
 * turns the outcome into an optional text, and the tables compare that text with the expected one.
 * The first test varies the token under one fixed key; the second keeps the payload and varies the
 * two keys.
 */
#include "internal/runtime/cloudauth/cloudauth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/crypto/crypto.h"

namespace orvella::cloudauth {
namespace {

// The compact token form needs the URL alphabet without "=" padding, in all three parts.
std::string B64(std::string_view s) { return crypto::Base64Encode(s, crypto::Base64::kRawUrl); }

// `alg` only names the algorithm in the header and `md` does the hashing, so a caller changes both
// together to get a consistent token. The HS512 case does so: its signature is right for its own
// header, which leaves the algorithm as the reason for refusal.
std::string Signed(const std::string& payload, std::string_view key,
                   const std::string& alg = "HS256", const EVP_MD* md = EVP_sha256()) {
  // The signature covers the encoded header and payload with the dot between them, not the JSON
  // itself.
  const std::string input = B64(R"({"alg":")" + alg + R"(","typ":"JWT"})") + "." + B64(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  // The length is passed because a digest may hold zero bytes; it is 32 for SHA-256 and 64 for
  // SHA-512, both within the buffer.
  return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

// One hour from now in Unix seconds, as digits to splice unquoted into the JSON. The same value
// makes a valid "exp" and an "nbf" that has not been reached.
std::string Future() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        3600);
}

// The refusal text, or nothing when the token verifies under `key`.
std::optional<std::string> Refusal(const std::string& token, std::string_view key) {
  // Any exception other than Error escapes and fails the test, so the refusal type is checked
  // along with its text.
  try {
    VerifyDeviceToken(token, key);
    return std::nullopt;
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

TEST(CloudAuthTest, VerifiesAndRefuses) {
  const std::string key = "cloud-key";
  const std::string exp = Future();

  const DeviceClaims c = VerifyDeviceToken(
      Signed(R"({"typ":"orvella_device","school":"S-1","sub":"dev-9","exp":)" + exp + "}", key),
      key);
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
  // Rows expecting kClaims carry a good signature and fail on type or subject; rows expecting
  // kToken fail earlier. An "exp" of 1000 lies in 1970, long past.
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
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.token, key), c.refusal) << c.name;
}

// The key is used exactly as configured; an empty one (none configured) refuses every token,
// even one signed with the empty key.
TEST(CloudAuthTest, KeyIsUsedAsGiven) {
  const std::string body = R"({"typ":"orvella_device","sub":"d"})";
  struct Case {
    const char* name;
    std::string signed_with;
    std::string key;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"no key configured, token signed with the empty key", "", "", "invalid device token"},
      {"no key configured, token signed with another", "k", "", "invalid device token"},
      {"blanks around the key belong to it", " cloud ", " cloud ", std::nullopt},
      {"signed with blanks, configured without", " cloud ", "cloud", "invalid device token"},
      {"signed without blanks, configured with", "cloud", " cloud ", "invalid device token"},
  };
  for (const auto& c : cases) {
    // Each row signs the same body with one key and verifies with the other, so the outcome
    // depends on the keys alone.
    EXPECT_EQ(Refusal(Signed(body, c.signed_with), c.key), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace orvella::cloudauth
