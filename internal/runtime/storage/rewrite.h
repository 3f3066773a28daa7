// Host rewrite of presigned object URLs.
#pragma once

#include <string>

namespace orvella::storage {

// Returns the presigned `url` with its host (and port) replaced by `public_host`, so that browsers
// and terminals reach the object store at its public address. The path and the query (which
// carries the signature) are kept byte for byte.
//
// - An empty public host, or one equal to `endpoint`, leaves the URL unchanged; so does a URL that
//   does not parse.
// - A leading "http://" and then a leading "https://" are removed from the public host (both
//   case-sensitive); the URL keeps its scheme.
// - If the rest still holds "://" (another scheme, or one written in capitals) and parses as a
//   URL, its scheme (lower-cased) replaces the URL's scheme and its host:port is the new host.
std::string RewriteMinIOHost(const std::string& url, const std::string& endpoint,
                             const std::string& public_host);

}  // namespace orvella::storage
