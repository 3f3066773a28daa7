/*
 * Encodes in one pass over the bytes, asking the keep set first and the blank rule second.
 */
#include "pkg/text/percent.h"

namespace orvella::text {

std::string PercentEncode(std::string_view s, const PercentKeep& keep) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keep.Keeps(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && keep.blank_as_plus()) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High four bits first: '/' is 0x2F, which gives "2F".
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
  return out;
}

}  // namespace orvella::text
