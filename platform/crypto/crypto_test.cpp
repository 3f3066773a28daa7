/*
 * Checks the hashing, encoding, random and bcrypt functions against known answers, against one
 * another and against malformed input. Fixed inputs pin the exact output of the digests, HMAC,
 * name-based UUIDs, base64 and FNV, while random output is judged by its length, its alphabet and
 * the lack of repeats. The tests pass no data to one another, but the one for HashSlots changes
 * the affinity mask of the calling thread and puts it back at its end.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::crypto {
namespace {

TEST(DigestTest, KnownAnswers) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexEncode(Sha256("abc")), Sha256Hex("abc"));
  EXPECT_EQ(Sha256("abc").size(), 32u);
  // RFC 4231, test case 2.
  EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HexEncode(HmacSha256("Jefe", "what do ya want for nothing?")),
            HmacSha256Hex("Jefe", "what do ya want for nothing?"));
  // An empty key is a valid HMAC key.
  EXPECT_EQ(HmacSha256Hex("", ""),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The same digest given piece by piece.
  Sha256Stream pieces;
  // The empty piece must leave the running digest as it was, so that "a", "" and "bc" give the
  // digest of "abc".
  for (const char* piece : {"a", "", "bc"}) pieces.Update(piece);
  EXPECT_EQ(pieces.FinishHex(), Sha256Hex("abc"));
  EXPECT_EQ(Sha256Stream().FinishHex(), Sha256Hex(""));
  // The explicit length keeps the leading NUL, which would otherwise end the text at once. A zero
  // byte still takes two digits, "00".
  EXPECT_EQ(HexEncode(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(RandomTest, LengthsAndForms) {
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(RandomBytes(32).size(), 32u);
  const std::string hex = RandomHex(32);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(RandomHex(16), RandomHex(16));

  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = Uuid4();
    ASSERT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[13], '-');
    // The third group starts with the version digit. The fourth starts with the two variant bits
    // 10, which leaves 8 (1000) to b (1011) for its first digit.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

// Known answers of RFC 4122 name-based UUIDs (as Python's uuid.uuid5 computes them).
TEST(RandomTest, NameBasedUuids) {
  EXPECT_EQ(Uuid5(kUuidNamespaceDNS, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(Uuid5(kUuidNamespaceURL, "https://lrs.school.example/xapi/statements/5/1"),
            "60788b4b-b9fa-5d20-8027-dc406cbe07a5");
  EXPECT_NE(Uuid5(kUuidNamespaceURL, "a"), Uuid5(kUuidNamespaceDNS, "a"));
  EXPECT_THROW(Uuid5("not-a-uuid", "a"), std::invalid_argument);
}

TEST(Base64Test, EncodeDecodeEveryVariant) {
  struct Case {
    std::string bytes;
    Base64 variant;
    std::string text;
  };
  // These bits, 111110 111111 111110 111111, are the indices 62 63 62 63, the two places where the
  // alphabets differ: "+/+/" against "-_-_". The first two bytes alone leave 1111, filled up with
  // 00 to index 60, which is "8".
  const std::string hi_bits("\xfb\xff\xbf", 3);
  const Case cases[] = {
      {"", Base64::kStd, ""},
      {"f", Base64::kStd, "Zg=="},
      {"fo", Base64::kStd, "Zm8="},
      {"foo", Base64::kStd, "Zm9v"},
      {"foobar", Base64::kStd, "Zm9vYmFy"},
      {"f", Base64::kRawStd, "Zg"},
      {"fo", Base64::kRawStd, "Zm8"},
      {hi_bits, Base64::kStd, "+/+/"},
      {hi_bits, Base64::kUrl, "-_-_"},
      {"\xfb\xff", Base64::kUrl, "-_8="},
      {"\xfb\xff", Base64::kRawUrl, "-_8"},
      {"\xfb\xff", Base64::kRawStd, "+/8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes, c.variant), c.text) << c.text;
    EXPECT_EQ(Base64Decode(c.text, c.variant), c.bytes) << c.text;
  }
  // 257 is 3 * 85 + 2, so the text ends in a partial group of two bytes, which the padded variants
  // close with one "=".
  const std::string all = RandomBytes(257);
  for (auto v : {Base64::kStd, Base64::kRawStd, Base64::kUrl, Base64::kRawUrl}) {
    EXPECT_EQ(Base64Decode(Base64Encode(all, v), v), all);
  }
}

// Some of these texts are valid in another variant ("Zg" in kRawStd, "-_8" in kRawUrl), so the
// refusal must come from the variant asked for. In "Zm9vY" the fifth character carries 6 bits, too
// few for a byte.
TEST(Base64Test, DecodeRefusesForeignText) {
  struct Case {
    std::string text;
    Base64 variant;
  };
  const Case cases[] = {
      {"Zg", Base64::kStd},        // padding missing
      {"Zg=", Base64::kStd},       // padding short
      {"Z===", Base64::kStd},      // too much padding
      {"Zg==", Base64::kRawUrl},   // padding where none is used
      {"+/8", Base64::kRawUrl},    // standard alphabet in the URL variant
      {"-_8", Base64::kRawStd},    // URL alphabet in the standard variant
      {"Zm9vY", Base64::kRawStd},  // one character left over
      {"Zm 9v", Base64::kRawStd},  // blank inside
      {"Zm9v\n", Base64::kRawStd},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(Base64Decode(c.text, c.variant), std::invalid_argument) << c.text;
  }
}

TEST(ConstantTimeEqualsTest, ComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEquals("", "a"));
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(BcryptTest, KnownHashesVerify) {
  // Published test vectors of the bcrypt family; "$2a$" hashes must still verify.
  EXPECT_TRUE(CheckPassword("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
  EXPECT_TRUE(
      CheckPassword("U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"));
  EXPECT_FALSE(
      CheckPassword("U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
}

TEST(BcryptTest, HashThenCheck) {
  // Cost 4 is the lowest accepted and means 2^4 = 16 rounds of key setup, against 2^12 = 4096 at
  // the default. The 60 characters are 7 of prefix, 22 of salt and 31 of digest.
  const std::string hash = HashPassword("Secret#123", 4);
  EXPECT_EQ(hash.rfind("$2b$04$", 0), 0u) << hash;
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_NE(HashPassword("Secret#123", 4), hash);  // fresh salt each time

  EXPECT_TRUE(CheckPassword("Secret#123", hash));
  EXPECT_FALSE(CheckPassword("secret#123", hash));
  EXPECT_FALSE(CheckPassword("Secret#12", hash));
  EXPECT_FALSE(CheckPassword("", hash));
  // The same hash under the "$2a$" and "$2y$" prefixes verifies too.
  EXPECT_TRUE(CheckPassword("Secret#123", "$2a$" + hash.substr(4)));
  EXPECT_TRUE(CheckPassword("Secret#123", "$2y$" + hash.substr(4)));

  const std::string malformed[] = {
      "", "$2b$", "$2x$" + hash.substr(4), "$1$abc$def", hash.substr(0, 40), "plain text"};
  for (const auto& m : malformed) EXPECT_FALSE(CheckPassword("Secret#123", m)) << m;
}

TEST(BcryptTest, DefaultCostAndLimits) {
  EXPECT_EQ(HashPassword("x").rfind("$2b$12$", 0), 0u);
  EXPECT_THROW(HashPassword("x", 3), std::invalid_argument);
  EXPECT_THROW(HashPassword("x", 32), std::invalid_argument);
  EXPECT_THROW(HashPassword(std::string("a\0b", 3), 4), std::invalid_argument);
  // Cut at its NUL, this password would be "a" and match the hash, so the result must be false.
  EXPECT_FALSE(CheckPassword(std::string("a\0b", 3), HashPassword("a", 4)));

  // Only the first 72 bytes count.
  const std::string base(72, 'p');
  // base fills all 72 bytes, so "first" and "second" lie beyond what counts. base.substr(1) has 71
  // bytes and differs within them.
  const std::string hash = HashPassword(base + "first", 4);
  EXPECT_TRUE(CheckPassword(base + "second", hash));
  EXPECT_TRUE(CheckPassword(base, hash));
  EXPECT_FALSE(CheckPassword(base.substr(1), hash));
}

// The hashes that run at once follow the CPUs the thread may use, not the machine's.
TEST(BcryptTest, HashSlotsAreHalfTheCPUsOfTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &saved)) cpus.push_back(i);
  }
  // Halves round down but stay at one or more: 1 and 2 CPUs give 1 slot, 4 and 5 give 2. Sizes
  // beyond the CPUs at hand are left out.
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{5}}) {
    if (n > cpus.size()) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(HashSlots(), std::max<std::size_t>(1, n / 2)) << n << " CPUs";
  }
  // The mask belongs to the thread and outlives the test, so without this later tests would run on
  // the narrowed set. HashSlots must then follow the wider mask, not an earlier result.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(HashSlots(), std::max<std::size_t>(1, cpus.size() / 2));
}

// The empty text gives the start value, as no byte is mixed in. FNV-1a XORs a byte in before it
// multiplies; the reverse order would change the other answers.
TEST(FnvTest, KnownAnswers) {
  EXPECT_EQ(Fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(Fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(Fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);
}

}  // namespace
}  // namespace orvella::crypto
