// HTML pages this origin writes itself (the setup page, the learning report, the engine's
// redirect notes): sent with "X-Content-Type-Options: nosniff" and a Content-Security-Policy
// under which the page runs no script and applies no style but the inline ones it carries, named
// by their SHA-256; it reaches this origin only for what it says it uses, and nothing else.
//
//   static const std::string policy = web::PagePolicy({.scripts = {kScript}, .styles = {kStyle},
//                                                       .fetches_self = true});
//   web::SendHTMLPage(c, 200, page, policy);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::web {

// What a page carries and uses.
struct PageContent {
  std::vector<std::string_view> scripts;  // the text of each inline <script> element, exactly
  std::vector<std::string_view> styles;   // the text of each inline <style> element, exactly
  bool fetches_self = false;              // its script makes requests to this origin
  bool images_self = false;               // it shows pictures or an icon of this origin
};

// The policy of a page that carries nothing: no script, no style, no request.
inline constexpr std::string_view kInertPagePolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'";

// "default-src 'none'", then "script-src" and "style-src" with each inline text's
// "'sha256-<base64>'", "img-src 'self'" and "connect-src 'self'" when used, and no <base> or
// form submission.
std::string PagePolicy(const PageContent& content);

// Answers with the page as "text/html; charset=utf-8" under the policy, with nosniff.
void SendHTMLPage(Context& c, int status, std::string html, std::string_view policy);

}  // namespace orvella::web
