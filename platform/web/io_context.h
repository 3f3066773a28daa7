// The Asio context of the engine's I/O thread that calls, for adapters that speak a protocol of
// their own with Asio (the media relay's websocket client to the media server): their operations
// then run on the request's own loop, beside its connection, and hold no thread of their own.
// Asio stays out of this header.
#pragma once

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace orvella::web {

// The calling I/O thread's context; null on any other thread.
boost::asio::io_context* CurrentIoContext();

}  // namespace orvella::web
