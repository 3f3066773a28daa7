/*
 * Builds a Content-Security-Policy from the inline texts of a page and sends a page under such a
 * policy. The browser hashes each inline element itself, so a text passed here must match its
 * element byte for byte; one extra space blocks it.
 */
#include "platform/web/html_page.h"

#include "platform/crypto/crypto.h"

namespace orvella::web {
namespace {

// "'sha256-…' '…'" of the texts, as a source list names inline elements.
std::string Hashes(const std::vector<std::string_view>& texts) {
  std::string out;
  for (std::string_view t : texts) {
    if (!out.empty()) out += ' ';
    out += "'sha256-" + crypto::Base64Encode(crypto::Sha256(t)) + "'";
  }
  return out;
}

}  // namespace

std::string PagePolicy(const PageContent& content) {
  std::string p = "default-src 'none'";
  // An empty list adds no directive, and that kind of content then falls back to default-src
  // 'none'.
  if (!content.scripts.empty()) p += "; script-src " + Hashes(content.scripts);
  if (!content.styles.empty()) p += "; style-src " + Hashes(content.styles);
  if (content.images_self) p += "; img-src 'self'";
  if (content.fetches_self) p += "; connect-src 'self'";
  // These two do not fall back to default-src, so they must be closed by name.
  p += "; base-uri 'none'; form-action 'none'";
  return p;
}

void SendHTMLPage(Context& c, int status, std::string html, std::string_view policy) {
  c.SetHeader("Content-Security-Policy", std::string(policy));
  c.SetHeader("X-Content-Type-Options", "nosniff");
  c.Data(status, "text/html; charset=utf-8", std::move(html));
}

}  // namespace orvella::web
