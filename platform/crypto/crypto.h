// Hashes, MACs, random values, base64, bcrypt and FNV over OpenSSL, libcrypt and libuuid.
// Digests and MACs return raw bytes in a std::string unless the name ends in Hex (lower case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvella::crypto {

// SHA-256 of data: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string Sha256(std::string_view data);
std::string Sha256Hex(std::string_view data);

// SHA-256 of data given piece by piece (a stream too large to hold).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Update(std::string_view data);
  // 64 lower-case hexadecimal digits; the stream is spent.
  std::string FinishHex();

 private:
  void* ctx_;  // EVP_MD_CTX
};

// HMAC-SHA-256 of data under key: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HmacSha256Hex(std::string_view key, std::string_view data);

// MD5 of data as 32 lower-case hexadecimal digits (checksums only, never for secrets).
std::string Md5Hex(std::string_view data);

// Lower-case hexadecimal form of bytes, high nibble first.
std::string HexEncode(std::string_view bytes);

// n bytes from the cryptographic random source; throws std::runtime_error when it fails.
std::string RandomBytes(std::size_t n);
// n random bytes written as 2n lower-case hexadecimal digits.
std::string RandomHex(std::size_t n);

// A random (version 4) UUID in its lower-case 36-character form.
std::string Uuid4();

// The name spaces of RFC 4122, appendix C.
inline constexpr const char* kUuidNamespaceDNS = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
inline constexpr const char* kUuidNamespaceURL = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

// The name-based (version 5, SHA-1) UUID of `name` in the name space `name_space` (a UUID's
// text form), lower case: the same name always gives the same UUID. Throws
// std::invalid_argument when `name_space` is not a UUID.
std::string Uuid5(std::string_view name_space, std::string_view name);

enum class Base64 {
  kStd,     // "+/" with "=" padding
  kRawStd,  // "+/" without padding
  kUrl,     // "-_" with "=" padding
  kRawUrl,  // "-_" without padding
};

std::string Base64Encode(std::string_view bytes, Base64 variant = Base64::kStd);
// Throws std::invalid_argument on a character outside the variant's alphabet, on padding that
// the variant does not use or that is wrong, and on an impossible length.
std::string Base64Decode(std::string_view text, Base64 variant = Base64::kStd);

// Equality whose running time depends only on the lengths, not on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

inline constexpr int kDefaultBcryptCost = 12;

// How many bcrypt hashes (HashPassword, CheckPassword) run at once at most: half the CPUs the
// calling thread may run on (its affinity mask, which a process's threads inherit), at least one.
// The gate takes this number when the first hash runs.
unsigned HashSlots();

// bcrypt hash ("$2b$<cost>$...") of password with a fresh random salt. Like every bcrypt, only
// the first 72 bytes of the password count. Throws std::invalid_argument for a password with a
// NUL byte or a cost outside 4..31, std::runtime_error when hashing fails.
std::string HashPassword(std::string_view password, int cost = kDefaultBcryptCost);
// True when password matches a "$2a$", "$2b$" or "$2y$" bcrypt hash; false for anything else,
// including malformed hashes. The final comparison runs in constant time.
bool CheckPassword(std::string_view password, std::string_view hash);

// FNV-1a hashes.
std::uint32_t Fnv1a32(std::string_view data);
std::uint64_t Fnv1a64(std::string_view data);

}  // namespace orvella::crypto
