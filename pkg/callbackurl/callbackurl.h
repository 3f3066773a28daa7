// The check of an address that this node or its terminals are sent to (a child's callback URL, the
// download address of an update release): an http or https address with a host and no user
// information, without blanks or control characters; and the addresses at which this node may not
// call another node back: this machine and its link.
#pragma once

#include <string>
#include <string_view>

namespace orvella::callbackurl {

// The refusal of an address that is not one.
inline constexpr char kProblem[] =
    "invalid callback_url: an http or https address with a host and no user information";

// Empty when `url` is such an address, else the refusal's text (kProblem).
std::string Problem(const std::string& url);

// The host of an address that passes Problem, without the brackets of an IPv6 literal.
std::string Host(const std::string& url);

// Whether a numeric IP address (IPv4, or IPv6 with IPv4-mapped forms) is a loopback,
// link-local, unspecified or multicast one: a callback never leads there unless the node allows
// it. Private ranges are not among them. Text that is no IP address counts as refused.
bool RefusedAddress(std::string_view ip);

}  // namespace orvella::callbackurl
