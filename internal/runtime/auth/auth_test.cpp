/*
 * Checks token issuing, token parsing, the device token digest and the password rule. Tokens come
 * either from the issuing functions or from Signed, which assembles one by hand so that a test can
 * present headers and claims those functions would not write. PayloadText gives back the raw JSON
 * for exact comparison, and ParseError turns a refusal into text that tables of cases can compare.
 * ParseToken remembers accepted tokens per thread, so the order of calls inside a test decides
 * whether the cache or the full verification answers.
 */
#include "internal/runtime/auth/auth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "platform/crypto/crypto.h"

namespace orvella::auth {
namespace {

using crypto::Base64;
using std::chrono::hours;
using std::chrono::system_clock;

constexpr char kSecret[] = "test-secret";

// JWT segments use the URL alphabet without padding, hence the raw URL variant.
std::string B64(std::string_view s) { return crypto::Base64Encode(s, Base64::kRawUrl); }

// The payload segment of a token as JSON text, exactly as it was written.
std::string PayloadText(const std::string& token) {
  // Expects a token with two dots: in "h.pp.s" a is 1 and b is 4, so the segment starts at 2 and
  // is 2 characters long.
  const auto a = token.find('.');
  const auto b = token.rfind('.');
  return crypto::Base64Decode(token.substr(a + 1, b - a - 1), Base64::kRawUrl);
}

// Signs the encoded header and payload as they are given. The "alg" in the header is not looked
// at, so the caller must pass the digest that matches it.
std::string Signed(const std::string& header, const std::string& payload,
                   std::string_view key = kSecret, const EVP_MD* md = EVP_sha256()) {
  const std::string input = B64(header) + "." + B64(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  // The buffer fits the largest digest, but only the len bytes written belong to the signature: 32
  // for SHA-256, 48 for SHA-384, 64 for SHA-512.
  return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

std::int64_t NowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
}

// The text of ParseToken's refusal, or nothing when the token is accepted.
std::optional<std::string> ParseError(const std::string& token, std::string_view secret) {
  // Only TokenError is turned into text; an exception of another type escapes and fails the test.
  try {
    ParseToken(token, secret);
    return std::nullopt;
  } catch (const TokenError& e) {
    return std::string(e.what());
  }
}

TEST(IssueTokenTest, StaffTokenPayloadAndRoundTrip) {
  const IssuedToken t = IssueToken(7, " alice", "teacher", kSecret, hours(24));
  const auto payload = nlohmann::json::parse(PayloadText(t.token));
  const std::int64_t exp = payload.at("exp");
  const std::int64_t iat = payload.at("iat");
  // The two times are separate clock readings cut to seconds: an expiry read at 100.9999 and an
  // issue time read at 101.0001 give 86500 and 101, which is 86399 apart.
  EXPECT_TRUE(exp - iat == 86400 || exp - iat == 86399) << exp - iat;
  // expires_at keeps the fraction of a second that "exp" drops, so it lies less than one second
  // after it.
  const auto after_exp = t.expires_at - system_clock::time_point(std::chrono::seconds(exp));
  EXPECT_GE(after_exp.count(), 0);
  EXPECT_LT(after_exp, std::chrono::seconds(1));
  // Key order and content; the name keeps its blanks; no "sid" for staff.
  EXPECT_EQ(PayloadText(t.token),
            R"({"uid":7,"username":" alice","role":"teacher","sub":" alice","exp":)" +
                std::to_string(exp) + R"(,"iat":)" + std::to_string(iat) + "}");
  EXPECT_EQ(t.token.substr(0, t.token.find('.')), B64(R"({"alg":"HS256","typ":"JWT"})"));

  const Claims c = ParseToken(t.token, kSecret);
  EXPECT_EQ(c.user_id, 7);
  EXPECT_EQ(c.student_identity_id, 0);
  EXPECT_EQ(c.username, " alice");
  EXPECT_EQ(c.role, "teacher");
  EXPECT_EQ(c.registered.subject, " alice");
  EXPECT_EQ(c.registered.expires_at, exp);
  EXPECT_EQ(c.registered.issued_at, iat);
}

TEST(IssueTokenTest, StudentTokenPayloadAndRoundTrip) {
  const IssuedToken t = IssueStudentToken(42, "张三", kSecret, hours(2));
  // Parsed as ordered_json because a plain json would sort the keys and hide the order they were
  // written in.
  const auto payload = nlohmann::ordered_json::parse(PayloadText(t.token));
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"uid", "sid", "username", "role", "sub", "exp", "iat"}));
  EXPECT_EQ(payload["uid"], 0);
  EXPECT_EQ(payload["sid"], 42);
  EXPECT_EQ(payload["role"], "student");
  EXPECT_EQ(payload["sub"], "student:42");

  const Claims c = ParseToken(t.token, kSecret);
  EXPECT_EQ(c.user_id, 0);
  EXPECT_EQ(c.student_identity_id, 42);
  EXPECT_EQ(c.username, "张三");
  EXPECT_EQ(c.role, "student");
  EXPECT_EQ(c.registered.subject, "student:42");
  // Two hours are 7200 seconds; one less is allowed for a second boundary between the two clock
  // readings.
  EXPECT_GE(*c.registered.expires_at - *c.registered.issued_at, 7199);
}

TEST(IssueTokenTest, EmptySecretIssuesNothing) {
  EXPECT_THROW(IssueToken(1, "a", "admin", "", hours(1)), TokenError);
  EXPECT_THROW(IssueStudentToken(1, "a", "", hours(1)), TokenError);
}

TEST(ParseTokenTest, Refusals) {
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string body = R"({"uid":1,"username":"a","role":"admin","sub":"a","exp":)" +
                           std::to_string(NowSeconds() + 3600) + "}";
  const std::string good = IssueToken(1, "a", "admin", kSecret, hours(1)).token;
  // Shows that the token is good, so its later refusal can only come from the other secret. It
  // also puts the token in the cache, so that case meets a remembered entry.
  ASSERT_EQ(ParseError(good, kSecret), std::nullopt);

  struct Case {
    std::string name;
    std::string token;
    std::string secret;
    std::string error;  // the exact text, or any refusal when empty
  };
  // The HS384 and HS512 tokens carry correct signatures for their own algorithm, so the refusal is
  // due to the algorithm itself. The empty secret case is likewise signed with the empty key. An
  // expiry equal to the current second is already too late. The last three cases have no "exp" and
  // are properly signed, so they get as far as the check of claim types.
  const Case cases[] = {
      {"HS384", Signed(R"({"alg":"HS384","typ":"JWT"})", body, kSecret, EVP_sha384()), kSecret,
       "unexpected signing method"},
      {"HS512", Signed(R"({"alg":"HS512","typ":"JWT"})", body, kSecret, EVP_sha512()), kSecret,
       "unexpected signing method"},
      {"unsigned", B64(R"({"alg":"none","typ":"JWT"})") + "." + B64(body) + ".", kSecret,
       "unexpected signing method"},
      {"wrong secret", good, "other-secret", ""},
      {"empty secret", Signed(hs256, body, ""), "", ""},
      {"garbage", "not.a.token", kSecret, ""},
      {"expiry is the current second",
       Signed(hs256, R"({"uid":1,"exp":)" + std::to_string(NowSeconds()) + "}"), kSecret, ""},
      {"expired a day ago", IssueToken(1, "a", "admin", kSecret, -hours(24)).token, kSecret, ""},
      {"uid as text", Signed(hs256, R"({"uid":"1","username":"a","role":"admin"})"), kSecret,
       "invalid token"},
      {"uid fractional", Signed(hs256, R"({"uid":1.5})"), kSecret, "invalid token"},
      {"role as number", Signed(hs256, R"({"uid":1,"role":3})"), kSecret, "invalid token"},
  };
  for (const auto& c : cases) {
    const auto error = ParseError(c.token, c.secret);
    // Stops the test here on an accepted token, since error is dereferenced below.
    ASSERT_TRUE(error.has_value()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(*error, c.error) << c.name;
    }
  }
}

// A token seen again is answered from the thread's verified tokens: the same claims, the secret
// still compared, and the time claims judged against the clock of each use.
TEST(ParseTokenTest, VerifiedTokenSeenAgain) {
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string good = IssueToken(7, "b", "teacher", kSecret, hours(1)).token;
  const Claims first = ParseToken(good, kSecret);
  // The first call verified the token and stored it; this one is answered from the cache, so the
  // comparisons below set the two paths against each other.
  const Claims again = ParseToken(good, kSecret);
  EXPECT_EQ(again.user_id, 7);
  EXPECT_EQ(again.username, first.username);
  EXPECT_EQ(again.role, first.role);
  EXPECT_EQ(again.registered.expires_at, first.registered.expires_at);
  EXPECT_TRUE(ParseError(good, "other-secret").has_value());
  // The attempt under the other secret must not spoil the token for the right one.
  EXPECT_EQ(ParseError(good, kSecret), std::nullopt);

  // Not valid yet: refused on every use, never remembered.
  const std::string later = Signed(hs256, R"({"uid":1,"username":"a","role":"admin","nbf":)" +
                                              std::to_string(NowSeconds() + 3600) + "}");
  EXPECT_EQ(ParseError(later, kSecret), "token is not valid yet");
  EXPECT_EQ(ParseError(later, kSecret), "token is not valid yet");

  // Accepted while its expiry is ahead, refused once the clock reaches it, though remembered.
  const std::int64_t exp = NowSeconds() + 1;
  const std::string brief =
      Signed(hs256, R"({"uid":1,"username":"a","role":"admin","exp":)" + std::to_string(exp) + "}");
  // Must succeed while the expiry is ahead, because this call is what puts the token in the cache.
  ASSERT_EQ(ParseError(brief, kSecret), std::nullopt);
  while (NowSeconds() < exp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The first refusal comes from the time check on the remembered entry, which is then erased; the
  // second comes from the full verification. Both must give the same text.
  EXPECT_EQ(ParseError(brief, kSecret), "token has expired");
  EXPECT_EQ(ParseError(brief, kSecret), "token has expired");
}

TEST(DeviceTokenTest, FormAndDigest) {
  const DeviceToken a = GenerateDeviceToken();
  const DeviceToken b = GenerateDeviceToken();
  EXPECT_TRUE(std::regex_match(a.token, std::regex("[0-9a-f]{64}"))) << a.token;
  EXPECT_TRUE(std::regex_match(a.hash, std::regex("[0-9a-f]{64}"))) << a.hash;
  EXPECT_NE(a.token, b.token);
  EXPECT_EQ(a.hash, HashToken(a.token));

  // The published SHA-256 digest of "abc", which ties HashToken to the standard and not merely to
  // itself.
  EXPECT_EQ(HashToken("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(HashToken("ABC"), HashToken("abc"));
}

TEST(PasswordStrengthTest, Rules) {
  const std::string kShort = "密码长度至少 8 位";
  const std::string kLong = "密码过长";
  const std::string kClasses = "密码须同时包含大写、小写、数字和特殊字符";
  struct Case {
    std::string password;
    std::optional<std::string> message;
  };
  // The cases expecting kClasses are all 8 bytes or longer, so the length rule cannot be what
  // refuses them. The NUL case passes its length of 8 explicitly, because a string built from the
  // bare literal would end at the NUL and be refused as too short.
  const Case cases[] = {
      {"", kShort},
      {"Aa1!aaa", kShort},  // 7 bytes with every class
      {"Aa1!aaaa", std::nullopt},
      {"Aa1!" + std::string(124, 'a'), std::nullopt},  // 128 bytes
      {"Aa1!" + std::string(125, 'a'), kLong},         // 129 bytes
      {"Aa1 aaaa", kClasses},                          // a space is no special character
      {"Aa1+aaaa", std::nullopt},                      // a math symbol counts
      {"Aa1¥aaaa", std::nullopt},                      // a currency sign counts
      {"Aa1！aaaa", std::nullopt},                     // full-width punctuation
      {"Aa１!aaaa", std::nullopt},                     // full-width digit
      {"ÀéÉ1!xyz", std::nullopt},                      // letters beyond ASCII have case
      {"aa1!aaaa", kClasses},                          // no upper case
      {"AA1!AAAA", kClasses},                          // no lower case
      {"Aa!!aaaa", kClasses},                          // no digit
      {"Aa1aaaaa", kClasses},                          // no special character
      {"密码密", kClasses},                            // 9 bytes: long enough, no classes
      {"密码Aa1!", std::nullopt},                      // Chinese counts for nothing
      {"Aa1\taaaa", kClasses},                         // control characters count for nothing
      {"Aa1aaaa\xff", std::nullopt},  // a stray byte reads as the replacement symbol
      {std::string("Aa1!aa\0a", 8), "密码不能包含空字符"},  // bcrypt would stop at the NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidatePasswordStrength(c.password), c.message) << c.password;
  }
}

}  // namespace
}  // namespace orvella::auth
