/*
 * Provides digests, HMAC, random values, UUIDs, hex and base64, password hashing and two FNV
 * hashes on top of OpenSSL, libcrypt and libuuid. Digests and random bytes come back as raw bytes
 * in a std::string, and the hex variants pass them through HexEncode. Hashing and checking a
 * password share one gate that bounds how many bcrypt runs go on at once. A failing digest, HMAC
 * or random call throws std::runtime_error, and a refused argument std::invalid_argument;
 * CheckPassword instead answers false for input it cannot use.
 */
#include "platform/crypto/crypto.h"

#include "platform/fiber/fiber.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace orvella::crypto {
namespace {

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// SHA-256 looked up once. Handed the legacy EVP_sha256(), OpenSSL 3 looks up its provider's
// implementation at every digest, which costs more than hashing a token (about 0.5 µs against
// 0.2 µs here).
const EVP_MD* Sha256MD() {
  // Initialised once, even with several threads arriving together. The fetched object is never
  // freed, as it serves until the process ends.
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

// One-shot digest whose raw result is as long as the algorithm makes it: 32 bytes for SHA-256, 20
// for SHA-1, 16 for MD5.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

// A character's position is its six-bit value. The two alphabets differ only at 62 and 63.
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsUrl(Base64 v) { return v == Base64::kUrl || v == Base64::kRawUrl; }
bool IsPadded(Base64 v) { return v == Base64::kStd || v == Base64::kUrl; }

// Reverse table of one alphabet: 0..63 for its characters, -1 for everything else.
std::array<int8_t, 256> ReverseTable(const char* alphabet) {
  std::array<int8_t, 256> table;
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

// Looks at the prefix alone; the cost and salt behind it are left to crypt_rn. The size test has
// to come first, as it makes the indexing valid.
bool IsBcryptHash(std::string_view hash) {
  return hash.size() >= 4 && hash[0] == '$' && hash[1] == '2' && hash[3] == '$' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y');
}

}  // namespace

std::string Sha256(std::string_view data) { return Digest(Sha256MD(), data); }

std::string Sha256Hex(std::string_view data) { return HexEncode(Sha256(data)); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), Sha256MD(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    // EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw std::runtime_error("sha256 init failed");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::Update(std::string_view data) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) {
    throw std::runtime_error("sha256 update failed");
  }
}

// Ends the stream: the context is set up only in the constructor, so no Update or second FinishHex
// may follow.
std::string Sha256Stream::FinishHex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) != 1) {
    throw std::runtime_error("sha256 final failed");
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC() wants a non-null key pointer even for an empty key.
  static const unsigned char kEmpty = 0;
  const unsigned char* key_ptr = key.empty() ? &kEmpty : Bytes(key);
  if (HMAC(Sha256MD(), key_ptr, static_cast<int>(key.size()), Bytes(data), data.size(), out,
           &len) == nullptr) {
    throw std::runtime_error("hmac-sha256 failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
  return HexEncode(HmacSha256(key, data));
}

std::string Md5Hex(std::string_view data) { return HexEncode(Digest(EVP_md5(), data)); }

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a signed char from 0x80 up would shift to a negative index. 0xAB
  // gives "ab".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0f]);
  }
  return out;
}

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  // RAND_bytes takes its count as an int, and a larger n would not survive the cast below.
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("random bytes: too many bytes requested");
  }
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random bytes: the random source failed");
  }
  return out;
}

// n counts bytes, so the text has twice as many characters: 16 gives 32.
std::string RandomHex(std::size_t n) { return HexEncode(RandomBytes(n)); }

std::string Uuid4() {
  uuid_t id;
  uuid_generate_random(id);
  // Room for 36 characters and the closing NUL.
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

// The same name space and name give the same UUID each time, as nothing random goes in.
std::string Uuid5(std::string_view name_space, std::string_view name) {
  uuid_t ns;
  const std::string ns_text(name_space);
  // uuid_parse stops at a NUL, so the size test is what refuses a longer text with a valid UUID
  // before an embedded NUL.
  if (ns_text.size() != 36 || uuid_parse(ns_text.c_str(), ns) != 0) {
    throw std::invalid_argument("invalid uuid name space");
  }
  // The 16 raw bytes of the name space are hashed, not its text form.
  std::string data(reinterpret_cast<const char*>(ns), sizeof ns);
  data.append(name);
  const std::string hash = Digest(EVP_sha1(), data);
  uuid_t id;
  // SHA-1 gives 20 bytes, of which the first 16 are used. The two lines below then overwrite the
  // version and variant bits, so they must follow the copy.
  std::memcpy(id, hash.data(), sizeof id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x50);  // version 5
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::string Base64Encode(std::string_view bytes, Base64 variant) {
  const char* alphabet = IsUrl(variant) ? kUrlAlphabet : kStdAlphabet;
  const bool pad = IsPadded(variant);
  std::string out;
  // Rounds up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters with padding.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the other bytes of
    // v.
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                 uint8_t(bytes[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // Eight bits fill two characters, the second ending in four zero bits: "M" gives "TQ==", or "TQ"
  // without padding.
  if (rest == 1) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

std::string Base64Decode(std::string_view text, Base64 variant) {
  static const auto kStdTable = ReverseTable(kStdAlphabet);
  static const auto kUrlTable = ReverseTable(kUrlAlphabet);
  const auto& table = IsUrl(variant) ? kUrlTable : kStdTable;

  if (IsPadded(variant)) {
    // The padded variants insist on full groups and lose at most two '='. A third one stays in the
    // text and fails as an illegal character, as does any '=' in the raw variants.
    if (text.size() % 4 != 0) throw std::invalid_argument("base64: length is not a multiple of 4");
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
  }
  // A lone last character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) throw std::invalid_argument("base64: impossible length");

  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int8_t v = table[static_cast<unsigned char>(c)];
    if (v < 0) throw std::invalid_argument("base64: illegal character");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // For "TQ", 19 and 16 make acc 1232 with 12 bits; shifting out the low 4 leaves 77, which is
    // "M". Old bits that pile up in acc are masked off or shifted out of the top.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // The running time depends on the length, not on where the contents differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// bcrypt is slow on purpose: a burst of logins would take every core. At most HashSlots() hash
// at a time; the rest of the CPUs stay for the other requests.
class HashGate {
 public:
  // The slot count is read once, when the gate is first used; later changes to the CPU mask do not
  // alter it.
  HashGate() : free_(HashSlots()) {}
  void Enter() {
    std::unique_lock lk(mu_);
    // The condition is tested again after each wake-up, so a spurious one or a slot already taken
    // by another thread does no harm.
    cv_.wait(lk, [&] { return free_ > 0; });
    --free_;
  }
  void Leave() {
    {
      std::lock_guard lk(mu_);
      ++free_;
    }
    // Notifies after the lock is released, so the woken thread need not wait for it. One slot
    // became free, so one waiter is enough.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

HashGate& Gate() {
  static HashGate gate;
  return gate;
}

// crypt_rn under the gate, on the blocking pool when called in a fiber.
const char* GatedCrypt(const char* phrase, const char* setting, crypt_data* data) {
  // The wait for a slot is part of the offloaded work, so it does not hold up a fiber's own thread
  // either. The result points into `data` and must not outlive it.
  return fiber::Offload([&] {
    Gate().Enter();
    const char* out = crypt_rn(phrase, setting, data, sizeof(crypt_data));
    Gate().Leave();
    return out;
  });
}

}  // namespace

// At least one slot is needed: with a single CPU the division gives 0, and Enter would wait
// forever. Eight CPUs give four.
unsigned HashSlots() {
  // The CPUs of the affinity mask (taskset, a container's cpuset), not those of the machine.
  return std::max(1u, fiber::UsableCPUs() / 2);
}

std::string HashPassword(std::string_view password, int cost) {
  // crypt reads a C string, so everything after a NUL would silently not count towards the hash.
  if (password.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("hash password: password contains a NUL byte");
  }
  // The cost is a power of two: 12 means 4096 rounds, and each step up doubles the time.
  if (cost < 4 || cost > 31) throw std::invalid_argument("hash password: cost out of range");
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws the salt from the system itself.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt) ==
      nullptr) {
    throw std::runtime_error(std::string("hash password: ") + std::strerror(errno));
  }
  const std::string phrase(password);
  // crypt_data is large, so it lives on the heap and not on the stack; make_unique also zeroes it.
  auto data = std::make_unique<crypt_data>();
  const char* hash = GatedCrypt(phrase.c_str(), salt, data.get());
  // A bcrypt hash starts with '$', while libcrypt's failure strings start with '*'.
  if (hash == nullptr || hash[0] != '$') {
    throw std::runtime_error(std::string("hash password: ") + std::strerror(errno));
  }
  std::string result(hash);
  // Wiped only after the hash is copied to result, because `hash` points into this buffer.
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  return result;
}

bool CheckPassword(std::string_view password, std::string_view hash) {
  // Other hash formats answer false at once, without taking a slot.
  if (!IsBcryptHash(hash)) return false;
  if (password.find('\0') != std::string_view::npos) return false;
  if (hash.find('\0') != std::string_view::npos) return false;
  const std::string phrase(password);
  const std::string setting(hash);
  auto data = std::make_unique<crypt_data>();
  // The whole stored hash serves as the setting: crypt_rn takes the algorithm, cost and salt from
  // its front, so equal passwords reproduce the full string.
  const char* computed = GatedCrypt(phrase.c_str(), setting.c_str(), data.get());
  // Has to be settled before the wipe below, since `computed` points into the wiped buffer.
  const bool ok = computed != nullptr && ConstantTimeEquals(computed, hash);
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  return ok;
}

std::uint32_t Fnv1a32(std::string_view data) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : data) {
    // XOR before the multiplication is what makes this FNV-1a; the other order is FNV-1 and gives
    // different values. The product wraps modulo 2^32, as the algorithm expects, and empty data
    // returns the starting value.
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Same steps with 64-bit constants. Its results are unrelated to those of Fnv1a32, so values from
// the two cannot be mixed.
std::uint64_t Fnv1a64(std::string_view data) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace orvella::crypto
