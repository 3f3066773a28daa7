// Values kept secret at rest: AES-256-GCM under a key derived from a server secret (the token
// signing secret), so a database dump alone does not reveal them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::crypto {

// A sealed value that cannot be opened: another secret, a changed or cut text, or not a sealed
// value at all. what() never holds any part of the value.
class SealBroken : public std::runtime_error {
 public:
  SealBroken() : std::runtime_error("sealed value cannot be opened") {}
};

// The text "gcm1:" followed by the standard base64 of a fresh random 12-byte nonce, the cipher
// text and the 16-byte tag. The key is HMAC-SHA-256 of a fixed label under `secret`. Throws
// std::invalid_argument for an empty secret, std::runtime_error when the cipher fails.
std::string SealWithSecret(std::string_view secret, std::string_view plaintext);

// The plaintext of a value SealWithSecret made under the same secret. Throws SealBroken
// otherwise, std::invalid_argument for an empty secret.
std::string OpenWithSecret(std::string_view secret, std::string_view sealed);

}  // namespace orvella::crypto
