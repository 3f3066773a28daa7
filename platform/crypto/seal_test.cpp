/*
 * Seals values and opens them again, then checks that a wrong secret, altered text and text of
 * another form are refused with SealBroken, and an empty secret with std::invalid_argument.
 */
#include "platform/crypto/seal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/crypto.h"

namespace orvella::crypto {
namespace {

TEST(SealTest, RoundTripsAndHidesThePlaintext) {
  for (const std::string& plain : {std::string(), std::string("Basic dXNlcjpwYXNz"),
                                   std::string(5000, 'x'), std::string("密钥\0x", 8)}) {
    const std::string sealed = SealWithSecret("jwt-secret", plain);
    EXPECT_EQ(sealed.rfind("gcm1:", 0), 0u);
    if (!plain.empty()) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    EXPECT_EQ(OpenWithSecret("jwt-secret", sealed), plain);
  }
  // A fresh nonce each time: the same value never seals to the same text.
  EXPECT_NE(SealWithSecret("s", "same"), SealWithSecret("s", "same"));
}

TEST(SealTest, RefusesWhatItDidNotSeal) {
  const std::string sealed = SealWithSecret("secret-a", "token");
  std::string flipped = sealed;
  // "token" seals to 12 + 5 + 16 = 33 bytes, which is 44 base64 characters without padding. The
  // third from the end is thus a data character, and changing it alters the tag.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string raw = Base64Decode(sealed.substr(5));
  const std::string cut = "gcm1:" + Base64Encode(raw.substr(0, raw.size() - 1));
  struct Case {
    const char* name;
    std::string secret;
    std::string text;
  };
  // The cut value still has 32 bytes, above the minimum of 28, so it fails at the tag check;
  // "short" has 5 and fails at the length check.
  for (const Case& c :
       {Case{"other secret", "secret-b", sealed}, Case{"changed byte", "secret-a", flipped},
        Case{"cut tag", "secret-a", cut}, Case{"plain text", "secret-a", "Basic dXNlcjpwYXNz"},
        Case{"bad base64", "secret-a", "gcm1:***"},
        Case{"too short", "secret-a", "gcm1:" + Base64Encode("short")}}) {
    EXPECT_THROW(OpenWithSecret(c.secret, c.text), SealBroken) << c.name;
  }
  EXPECT_THROW(SealWithSecret("", "x"), std::invalid_argument);
  EXPECT_THROW(OpenWithSecret("", sealed), std::invalid_argument);
}

}  // namespace
}  // namespace orvella::crypto
