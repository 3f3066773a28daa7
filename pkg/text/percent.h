// Percent-encoding (RFC 3986, section 2.1): the one encoder behind every URL, query string, form
// body, host and request signature the server writes. A set names the bytes that stay as they
// are; every other byte becomes "%XX" with upper-case hex digits. The named sets below are the
// only variants in use; a caller picks one instead of writing its own loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvella::text {

// The bytes a percent-encoding leaves as they are, and whether a blank becomes "+".
class PercentKeep {
 public:
  constexpr PercentKeep() = default;

  // The unreserved characters: A-Z, a-z, 0-9 and "-._~".
  static constexpr PercentKeep Unreserved() {
    PercentKeep k;
    for (unsigned char c = '0'; c <= '9'; ++c) k.Add(c);
    for (unsigned char c = 'A'; c <= 'Z'; ++c) k.Add(c);
    for (unsigned char c = 'a'; c <= 'z'; ++c) k.Add(c);
    return k.With("-._~");
  }
  // Every ASCII byte (0x00-0x7F, controls too): only bytes from 0x80 up are encoded.
  static constexpr PercentKeep Ascii() {
    PercentKeep k;
    k.bits_[0] = k.bits_[1] = ~std::uint64_t{0};
    return k;
  }

  // This set with the bytes of `extra` kept as well.
  constexpr PercentKeep With(std::string_view extra) const {
    PercentKeep k = *this;
    for (char c : extra) k.Add(static_cast<unsigned char>(c));
    return k;
  }
  // This set writing a blank it does not keep as "+" (HTML forms) instead of "%20".
  constexpr PercentKeep BlankAsPlus() const {
    PercentKeep k = *this;
    k.blank_as_plus_ = true;
    return k;
  }

  constexpr bool Keeps(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  constexpr bool blank_as_plus() const { return blank_as_plus_; }

 private:
  constexpr void Add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }

  std::array<std::uint64_t, 4> bits_{};
  bool blank_as_plus_ = false;
};

// One URI component (a query key or value, a database name in a URL, a SigV4 query parameter):
// the unreserved characters only, a blank as "%20".
inline constexpr PercentKeep kPercentUnreserved = PercentKeep::Unreserved();
// A path of segments joined by "/" the way SigV4 signs it (the canonical URI of an object key):
// the unreserved characters and "/".
inline constexpr PercentKeep kPercentUnreservedAndSlash = kPercentUnreserved.With("/");
// A query component as HTML forms write it: the unreserved characters, a blank as "+".
inline constexpr PercentKeep kPercentForm = kPercentUnreserved.BlankAsPlus();
// One path segment of an outgoing request: the unreserved characters and "$&+:=@"; "/" is
// encoded.
inline constexpr PercentKeep kPercentPathSegment = kPercentUnreserved.With("$&+:=@");
// A whole path for a Location header: the characters RFC 3986 allows in a path (unreserved,
// the sub-delimiters "!$&'()*+,;=", ":", "@") and "/"; "?", "#" and "%" are encoded.
inline constexpr PercentKeep kPercentPath = kPercentUnreserved.With("/!$&'()*+,;=:@");
// A URL's host with its port: the unreserved characters, the sub-delimiters, ":" and the
// brackets of an IPv6 literal, and "<>\"" (which a host never holds as an ASCII escape).
inline constexpr PercentKeep kPercentHost = kPercentUnreserved.With("!$&'()*+,;=:[]<>\"");
// A URL that is already escaped but may hold raw UTF-8 (a redirect's Location): only the bytes
// from 0x80 up are encoded.
inline constexpr PercentKeep kPercentNonAscii = PercentKeep::Ascii();

// s with every byte that `keep` does not keep written as "%XX" (upper-case hex), or a blank as
// "+" where `keep` says so. Works on bytes: UTF-8 is encoded byte by byte, malformed or not.
std::string PercentEncode(std::string_view s, const PercentKeep& keep);

}  // namespace orvella::text
