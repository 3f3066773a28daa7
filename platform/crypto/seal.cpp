/*
 * Encrypts a text into one printable string and turns it back. Both directions derive the same key
 * through SealKey and share the layout nonce, cipher text, tag, which is base64-encoded behind the
 * prefix. Opening checks the prefix, the base64, the length and at last the tag, and reports a
 * failure of any of these as SealBroken.
 */
#include "platform/crypto/seal.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/crypto/crypto.h"

namespace orvella::crypto {
namespace {

constexpr std::string_view kPrefix = "gcm1:";
// The label is part of the key derivation: with another text here, values sealed before could no
// longer be opened.
constexpr std::string_view kKeyLabel = "orvella sealed value v1";
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string SealKey(std::string_view secret) {
  if (secret.empty()) throw std::invalid_argument("seal: empty secret");
  return HmacSha256(secret, kKeyLabel);  // 32 bytes: an AES-256 key
}

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string SealWithSecret(std::string_view secret, std::string_view plaintext) {
  const std::string key = SealKey(secret);
  const std::string nonce = RandomBytes(kNonceBytes);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::runtime_error("seal: cipher context");
  std::string out(nonce);
  out.resize(nonce.size() + plaintext.size() + kTagBytes);
  // Taken after the resize, which may move the buffer. A 5-byte plaintext needs 12 + 5 + 16 = 33
  // bytes.
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + nonce.size();
  int len = 0;
  int total = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &len, U(plaintext), static_cast<int>(plaintext.size())) !=
          1) {
    throw std::runtime_error("seal: encrypt");
  }
  total = len;
  // The tag is complete only after this call, so it is read afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), dst + total, &len) != 1) {
    throw std::runtime_error("seal: encrypt");
  }
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + total) != 1) {
    throw std::runtime_error("seal: tag");
  }
  out.resize(nonce.size() + static_cast<size_t>(total) + kTagBytes);
  return std::string(kPrefix) + Base64Encode(out);
}

std::string OpenWithSecret(std::string_view secret, std::string_view sealed) {
  const std::string key = SealKey(secret);
  if (sealed.substr(0, kPrefix.size()) != kPrefix) throw SealBroken();
  std::string raw;
  try {
    raw = Base64Decode(sealed.substr(kPrefix.size()));
  } catch (const std::invalid_argument&) {
    throw SealBroken();
  }
  // An empty plaintext seals to exactly 12 + 16 = 28 bytes, so that length is still valid and
  // gives an empty body.
  if (raw.size() < static_cast<size_t>(kNonceBytes + kTagBytes)) throw SealBroken();
  const std::string_view all(raw);
  const std::string_view nonce = all.substr(0, kNonceBytes);
  const std::string_view body = all.substr(kNonceBytes, all.size() - kNonceBytes - kTagBytes);
  std::string tag(all.substr(all.size() - kTagBytes));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw std::runtime_error("seal: cipher context");
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &len, U(body), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1) {
    throw SealBroken();
  }
  int tail = 0;
  // This call compares the tag. Until it succeeds the bytes in out are unverified, so they must
  // not be returned or used earlier.
  if (EVP_DecryptFinal_ex(ctx.get(), dst + len, &tail) != 1) throw SealBroken();
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace orvella::crypto
