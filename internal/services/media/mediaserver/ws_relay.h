// The media server's player websocket relayed through the server: the browser's connection is
// upgraded here and a client connection to the media server carries its messages on, both ways,
// text and binary kept apart, until either side closes, which closes the other. Beast stays in
// ws_relay.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "internal/services/media/mediaserver/go2rtc_proxy.h"
#include "platform/web/web.h"

namespace orvella::media {

// The longest message taken from the media server (its MSE video segments) and from the browser
// (its control messages and WebRTC offers); a longer one ends both connections.
inline constexpr size_t kRelayUpstreamMessageLimit = size_t{8} << 20;
inline constexpr size_t kRelayClientMessageLimit = size_t{256} << 10;

// Relays the websocket upgrade request of `c` to the media server at `target`, path and query
// `path_and_query` (as sent upstream, token removed). The media server's connection is made
// first, within 10 seconds (an "http" or "ws" target is reached as "ws"; the relay speaks no TLS,
// so any other scheme counts as unreachable); when it cannot be made the reply is 502
// "go2rtc unavailable" and the browser's request is not upgraded. At most one message per
// direction is held: the next one is read from a side only after the previous one was written to
// the other. `forwarded_for` goes upstream as "X-Forwarded-For" when not empty. Both connections
// run on the request's I/O thread (the media server's on that thread's Asio context, the
// handshake while the request's fiber yields): a relay holds no thread.
void RelayWebSocket(web::Context& c, const ProxyTarget& target, const std::string& path_and_query,
                    const std::string& forwarded_for);

}  // namespace orvella::media
