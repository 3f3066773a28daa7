// The check of an address that this node or its terminals are sent to (a child's callback URL, the
// download address of an update release): an http or https address with a host and no user
// information, without blanks or control characters.
#pragma once

#include <string>

namespace orvella::callbackurl {

// Empty when `url` is such an address, else the refusal's text ("invalid callback_url: an http
// or https address with a host and no user information").
std::string Problem(const std::string& url);

}  // namespace orvella::callbackurl
