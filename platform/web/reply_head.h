// The head of a reply (status line and header fields) written straight into a string, byte for
// byte what Beast's serializer writes for the same message, without building a Beast message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/web.h"

namespace orvella::web::detail {

struct ReplyHead {
  unsigned version = 11;             // 10 or 11
  int status = 200;                  // 100..999
  const Headers* headers = nullptr;  // the handler's fields, in their order
  bool close = false;                // the connection closes after the reply
  std::string_view date;             // added when the handler set no Date
  std::string_view content_type;     // added when the handler set no Content-Type; empty: none
  std::optional<uint64_t> content_length;  // nullopt: no Content-Length field
};

// Whether a handler's header field goes into the reply: not one the engine writes itself
// (Content-Length, Transfer-Encoding, Connection), and a name without controls, spaces, colons
// or non-ASCII.
bool HandlerField(std::string_view name);

// Appends the head to `out`: the handler's fields that pass HandlerField, line breaks in their
// values as spaces and the values without leading and trailing spaces and tabs.
void AppendReplyHead(std::string& out, const ReplyHead& head);

}  // namespace orvella::web::detail
