/*
 * Tests signing, verification and the registered claims' conversion to and from JSON. Tokens come
 * either from SignHS256 or from HandToken, which computes its HMAC directly with OpenSSL and can
 * therefore sign headers and payloads that SignHS256 would not produce. The refusal and time tests
 * are tables run through VerifyError, which reduces a verification to an optional error code.
 * Instants are passed in explicitly, so results don't depend on the real clock.
 */
#include "platform/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/crypto/crypto.h"

namespace orvella::jwt {
namespace {

using crypto::Base64;
using nlohmann::json;
using nlohmann::ordered_json;
using std::chrono::seconds;
using std::chrono::system_clock;

std::string B64(std::string_view s) { return crypto::Base64Encode(s, Base64::kRawUrl); }

// A token assembled by hand, signed with any HMAC digest, so that refusals are tested against
// correctly signed input.
std::string HandToken(const std::string& header, const std::string& payload, std::string_view key,
                      const EVP_MD* md = EVP_sha256()) {
  // Neither part is parsed, so text that is not JSON can still carry a matching signature.
  const std::string input = B64(header) + "." + B64(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  // The digest is raw bytes that may include zeros, so its length is passed: 32 for SHA-256, 48
  // for SHA-384, 64 for SHA-512.
  return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

// ms adds a part of a second, so At(t - 1, 999) is the last millisecond before t.
system_clock::time_point At(std::int64_t s, int ms = 0) {
  return system_clock::time_point(seconds(s)) + std::chrono::milliseconds(ms);
}

// nullopt means the token was accepted. An exception other than Error is not caught here and fails
// the test.
std::optional<ErrorCode> VerifyError(const std::string& token, std::string_view key,
                                     system_clock::time_point now) {
  try {
    VerifyHS256(token, key, now);
    return std::nullopt;
  } catch (const Error& e) {
    return e.code();
  }
}

TEST(SignTest, MatchesReferenceTokenAndKeepsKeyOrder) {
  // The widely published HS256 example token.
  ordered_json payload;
  payload["sub"] = "1234567890";
  payload["name"] = "John Doe";
  payload["iat"] = 1516239022;
  // The exact match depends on ordered_json: a plain json object would sort the keys as iat, name,
  // sub, giving another payload segment and another signature.
  const std::string token = SignHS256(payload, "your-256-bit-secret");
  EXPECT_EQ(token,
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MDIyfQ."
            "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c");
  // The payload has "iat" but no "exp" or "nbf", so the instant chosen does not affect the result.
  const json back = VerifyHS256(token, "your-256-bit-secret", At(1516239022));
  EXPECT_EQ(back["name"], "John Doe");

  // Invalid UTF-8 in a text is replaced, never fatal.
  ordered_json odd;
  // The byte 0xFF never occurs in valid UTF-8; after signing and verifying, it reads back as the
  // three bytes of U+FFFD.
  odd["name"] = std::string("a\xff");
  EXPECT_EQ(VerifyHS256(SignHS256(odd, "k"), "k", At(0))["name"], "a\xEF\xBF\xBD");
  EXPECT_THROW(SignHS256(payload, ""), Error);
}

TEST(VerifyTest, RefusesBadTokens) {
  const std::string key = "secret";
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  const std::string body = R"({"sub":"x"})";
  const std::string good = HandToken(header, body, key);
  // An ASSERT, because the cases below mean something only if the token many of them are derived
  // from is accepted.
  ASSERT_EQ(VerifyError(good, key, At(0)), std::nullopt);

  // The header and signature of good around a different payload. The first substr keeps the dot
  // after the header, and the one from rfind brings the dot before the signature.
  const std::string tampered =
      good.substr(0, good.find('.') + 1) + B64(R"({"sub":"y"})") + good.substr(good.rfind('.'));
  struct Case {
    std::string name;
    std::string token;
    // Held per case, since the wrong-key and empty-key rows verify under something other than key.
    std::string key;
    ErrorCode code;
  };
  // Most rows break one thing and leave the rest valid, so the expected code points to a single
  // check. The HS384 and HS512 tokens are signed with their own digests and are refused for the
  // algorithm alone. The unsigned token ends in a dot, which gives it three segments and takes it
  // past the segment count. Cutting one character leaves 42 of 43, which decode to 31 bytes
  // instead of 32, so the comparison fails rather than the decoding.
  const Case cases[] = {
      {"two segments", good.substr(0, good.rfind('.')), key, ErrorCode::kMalformed},
      {"four segments", good + ".x", key, ErrorCode::kMalformed},
      {"empty", "", key, ErrorCode::kMalformed},
      {"header not base64", "!!." + good.substr(good.find('.') + 1), key, ErrorCode::kMalformed},
      {"padded signature", good + "=", key, ErrorCode::kMalformed},
      {"header not JSON", HandToken("alg", body, key), key, ErrorCode::kMalformed},
      {"payload not an object", HandToken(header, "[1]", key), key, ErrorCode::kMalformed},
      {"no alg", HandToken(R"({"typ":"JWT"})", body, key), key, ErrorCode::kUnknownAlgorithm},
      {"unknown alg", HandToken(R"({"alg":"HS257"})", body, key), key,
       ErrorCode::kUnknownAlgorithm},
      {"alg in lower case", HandToken(R"({"alg":"hs256"})", body, key), key,
       ErrorCode::kUnknownAlgorithm},
      {"HS384", HandToken(R"({"alg":"HS384","typ":"JWT"})", body, key, EVP_sha384()), key,
       ErrorCode::kUnexpectedAlgorithm},
      {"HS512", HandToken(R"({"alg":"HS512","typ":"JWT"})", body, key, EVP_sha512()), key,
       ErrorCode::kUnexpectedAlgorithm},
      {"RS256", HandToken(R"({"alg":"RS256"})", body, key), key, ErrorCode::kUnexpectedAlgorithm},
      {"unsigned", B64(R"({"alg":"none"})") + "." + B64(body) + ".", key,
       ErrorCode::kUnexpectedAlgorithm},
      {"wrong key", good, "secret2", ErrorCode::kSignatureInvalid},
      {"empty key", HandToken(header, body, ""), "", ErrorCode::kEmptyKey},
      {"tampered payload", tampered, key, ErrorCode::kSignatureInvalid},
      {"signature cut", good.substr(0, good.size() - 1), key, ErrorCode::kSignatureInvalid},
      {"exp not a number", HandToken(header, R"({"exp":"1"})", key), key, ErrorCode::kMalformed},
      {"sub not a string", HandToken(header, R"({"sub":5})", key), key, ErrorCode::kMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyError(c.token, c.key, At(0)), c.code) << c.name;
  }
}

TEST(VerifyTest, TimeClaimsWithoutLeeway) {
  const std::string key = "k";
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  const std::int64_t t = 1700000000;
  struct Case {
    std::string payload;
    system_clock::time_point now;
    std::optional<ErrorCode> error;
  };
  const std::string exp = R"({"exp":)" + std::to_string(t) + "}";
  const std::string nbf = R"({"nbf":)" + std::to_string(t) + "}";
  // Rows sit on both sides of each boundary: "exp" passes at t - 1 s + 999 ms and fails at t,
  // while "nbf" does the reverse. 1700000000.9 is cut to t and has expired at t; rounding up would
  // have let it pass. The values of 99999999999999 are clamped to 8000000000 seconds either side
  // of the epoch, which still lies well past t or well before it.
  const Case cases[] = {
      {exp, At(t - 1, 999), std::nullopt},
      {exp, At(t), ErrorCode::kExpired},  // the expiry second has begun
      {exp, At(t, 500), ErrorCode::kExpired},
      {R"({"exp":1700000000.9})", At(t), ErrorCode::kExpired},  // fractions are cut down
      {nbf, At(t - 1, 999), ErrorCode::kNotValidYet},
      {nbf, At(t), std::nullopt},
      {R"({"iat":1800000000})", At(t), std::nullopt},  // issue time is not checked
      {R"({"sub":"x"})", At(t), std::nullopt},         // no expiry at all
      {R"({"exp":null})", At(t), std::nullopt},
      {R"({"exp":99999999999999})", At(t), std::nullopt},  // far future, beyond the clock
      {R"({"exp":-99999999999999})", At(t), ErrorCode::kExpired},
      {R"({"nbf":99999999999999})", At(t), ErrorCode::kNotValidYet},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyError(HandToken(header, c.payload, key), key, c.now), c.error)
        << c.payload << " at " << c.now.time_since_epoch().count();
  }
}

TEST(RegisteredClaimsTest, ReadAndWrite) {
  // The three times differ, so a mix-up between fields would show in the output.
  const RegisteredClaims all{"iss", "sub", {"a", "b"}, 3, 2, 1, "jti"};
  ordered_json out;
  // A key set beforehand shows that the claims are appended after existing content.
  out["first"] = 1;
  WriteRegisteredClaims(all, out);
  EXPECT_EQ(
      out.dump(),
      R"({"first":1,"iss":"iss","sub":"sub","aud":["a","b"],"exp":3,"nbf":2,"iat":1,"jti":"jti"})");
  // A default ordered_json is null, and empty claims never index into it, so it does not become an
  // object.
  ordered_json none;
  WriteRegisteredClaims(RegisteredClaims{}, none);
  EXPECT_EQ(none.dump(), "null");

  // Parsing into json sorts the keys, which does no harm because claims are looked up by name.
  const auto back = ReadRegisteredClaims(json::parse(out.dump()));
  EXPECT_EQ(back.issuer, "iss");
  EXPECT_EQ(back.subject, "sub");
  EXPECT_EQ(back.audience, (std::vector<std::string>{"a", "b"}));
  // Comparing an optional with a number is true only when it holds that number, so this also
  // checks that the claim is set.
  EXPECT_EQ(back.expires_at, 3);
  EXPECT_EQ(back.not_before, 2);
  EXPECT_EQ(back.issued_at, 1);
  EXPECT_EQ(back.id, "jti");

  EXPECT_EQ(ReadRegisteredClaims(json::parse(R"({"aud":"one"})")).audience,
            std::vector<std::string>{"one"});
  const auto empty = ReadRegisteredClaims(json::parse(R"({"sub":null,"exp":null})"));
  EXPECT_EQ(empty.subject, "");
  EXPECT_FALSE(empty.expires_at.has_value());
  // Covers the type checks for "aud" as a whole, for an item in its list, for text claims and for
  // a time claim.
  for (const char* bad : {R"({"aud":5})", R"({"aud":["a",1]})", R"({"iss":true})",
                          R"({"nbf":"soon"})", R"({"jti":[]})"}) {
    EXPECT_THROW(ReadRegisteredClaims(json::parse(bad)), Error) << bad;
  }
  // 5.999 s is cut to 5, not rounded to 6.
  EXPECT_EQ(ToNumericDate(At(5, 999)), 5);
}

}  // namespace
}  // namespace orvella::jwt
