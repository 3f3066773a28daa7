/*
 * Checks AppendReplyHead against Beast itself: each Case is rendered by BeastHead, through a Beast
 * message and its serializer, and by AppendReplyHead, and the two strings must be equal byte for
 * byte. BeastHead applies HandlerField too, so the comparison covers how the fields that pass are
 * written. The order of its calls matters, since the serializer writes fields in the order the
 * message holds them.
 */
#include "platform/web/reply_head.h"

#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <utility>  // Asio's headers use std::exchange without including it
#include <vector>

#include "platform/web/internal.h"

namespace orvella::web::detail {
namespace {

namespace http = boost::beast::http;

struct Case {
  std::string name;
  unsigned version;
  int status;
  std::vector<std::pair<std::string, std::string>> fields;
  bool close;
  std::string content_type;
  std::optional<uint64_t> length;
};

// What the engine wrote before with a Beast message and its serializer: the reference.
std::string BeastHead(const Case& c, std::string_view date) {
  http::response<http::empty_body> msg;
  msg.version(c.version);
  msg.result(static_cast<unsigned>(c.status));
  for (const auto& [name, value] : c.fields) {
    if (!HandlerField(name)) continue;
    std::string clean = value;
    // Only line breaks are replaced here; the padded case counts on Beast to trim the value.
    for (char& ch : clean) {
      if (ch == '\r' || ch == '\n') ch = ' ';
    }
    // insert adds a field, where set would replace one of the same name.
    msg.insert(name, clean);
  }
  bool has_date = false, has_type = false;
  for (const auto& f : c.fields) {
    has_date = has_date || EqualFold(f.first, "Date");
    has_type = has_type || EqualFold(f.first, "Content-Type");
  }
  if (!has_date) msg.set(http::field::date, std::string(date));
  // Beast picks the Connection field by version: "close" for a closing 1.1 reply, "keep-alive" for
  // a 1.0 reply that stays open, otherwise none.
  msg.keep_alive(!c.close);
  if (!has_type && !c.content_type.empty()) msg.set(http::field::content_type, c.content_type);
  if (c.length) msg.content_length(*c.length);
  http::response_serializer<http::empty_body> sr(msg);
  std::string out;
  boost::beast::error_code ec;
  // Splitting makes the serializer produce the header apart from the body, so the loop can stop
  // once the header is done.
  sr.split(true);
  while (!sr.is_header_done()) {
    sr.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      for (auto b : boost::beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
      }
      // Tells the serializer these bytes are taken; without it next would offer the same ones
      // again.
      sr.consume(boost::beast::buffer_bytes(buffers));
    });
  }
  return out;
}

TEST(ReplyHead, WritesWhatBeastWrites) {
  const std::string date = "Sat, 19 Dec 2026 12:00:00 GMT";
  // Statuses 204, 304 and 101 come without a length, 0 is a length that must still be written, and
  // 9999999999 does not fit in 32 bits.
  const std::vector<Case> cases = {
      {"plain json", 11, 200, {}, false, "application/json; charset=utf-8", 68},
      {"handler fields in order",
       11,
       201,
       {{"Content-Type", "text/csv"}, {"X-Request-Id", "abc"}, {"Cache-Control", "no-store"}},
       false,
       "",
       10},
      {"closing 1.1", 11, 404, {{"Content-Type", "application/json"}}, true, "", 2},
      {"kept-alive 1.0", 10, 200, {}, false, "text/plain", 5},
      {"closing 1.0", 10, 500, {}, true, "text/plain", 5},
      {"no body status", 11, 204, {{"X-A", "1"}}, false, "", std::nullopt},
      {"not modified", 11, 304, {{"ETag", "\"v1\""}}, false, "", std::nullopt},
      {"fields the engine owns are dropped",
       11,
       200,
       {{"content-length", "99"},
        {"Transfer-Encoding", "chunked"},
        {"connection", "close"},
        {"X-B", "2"}},
       false,
       "",
       3},
      {"bad names dropped",
       11,
       200,
       {{"Bad Name", "x"}, {"Bad:Name", "y"}, {"", "z"}, {"Ok", "1"}},
       false,
       "",
       0},
      {"line breaks become spaces, values trimmed",
       11,
       200,
       {{"X-Inject", "a\r\nSet-Cookie: b"}, {"X-Pad", " \tpadded\t "}, {"X-Empty", ""}},
       false,
       "",
       1},
      {"handler's own date kept",
       11,
       200,
       {{"Date", "Thu, 01 Jan 1970 00:00:00 GMT"}},
       false,
       "text/plain",
       1},
      {"unknown status", 11, 599, {}, false, "", 0},
      {"informational", 11, 101, {{"Upgrade", "websocket"}}, false, "", std::nullopt},
      {"big length",
       11,
       206,
       {{"Content-Range", "bytes 0-1/9999999999"}},
       false,
       "video/mp4",
       9999999999ull},
  };
  for (const auto& c : cases) {
    Headers h;
    for (const auto& [name, value] : c.fields) h.Add(name, value);
    ReplyHead head;
    head.version = c.version;
    head.status = c.status;
    head.headers = &h;
    head.close = c.close;
    head.date = date;
    head.content_type = c.content_type;
    head.content_length = c.length;
    // Text already in the string must survive the call.
    std::string mine = "left";
    AppendReplyHead(mine, head);
    EXPECT_EQ(mine, "left" + BeastHead(c, date)) << c.name;
  }
}

}  // namespace
}  // namespace orvella::web::detail
