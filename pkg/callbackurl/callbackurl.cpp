#include "pkg/callbackurl/callbackurl.h"

#include "pkg/text/text.h"

namespace orvella::callbackurl {
namespace {

bool IsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

}  // namespace

std::string Problem(const std::string& url) {
  constexpr const char* kProblem =
      "invalid callback_url: an http or https address with a host and no user information";
  for (unsigned char ch : url) {
    if (ch <= 0x20 || ch == 0x7f) return kProblem;
  }
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return kProblem;
  for (size_t i = 0; i < sep; ++i) {
    if (!IsAlpha(url[i])) return kProblem;
  }
  const std::string scheme = text::ToLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return kProblem;
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos) {
    return kProblem;
  }
  std::string host = authority;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return kProblem;
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return kProblem;
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return kProblem;
  return "";
}

}  // namespace orvella::callbackurl
