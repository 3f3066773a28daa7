/*
 * Writes a reply's status line and header fields into the caller's string, after whatever it
 * already holds. AppendReplyHead passes the handler's fields through HandlerField and then Field,
 * noting a Date or Content-Type among them so that its own is added just when theirs is absent.
 * Connection and Content-Length come from ReplyHead alone, as HandlerField drops the handler's.
 */
#include "platform/web/reply_head.h"

#include <boost/beast/http/status.hpp>
#include <charconv>

#include "platform/web/internal.h"

namespace orvella::web::detail {
namespace {

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

void Field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out.append(": ");
  const size_t at = out.size();
  out.append(Trim(value));
  for (size_t i = at; i < out.size(); ++i) {
    // A line break left in the value would end the field early: "a\r\nSet-Cookie: b" goes out as
    // the one value "a  Set-Cookie: b".
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  out.append("\r\n");
}

}  // namespace

bool HandlerField(std::string_view name) {
  if (name.empty() || EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding") ||
      EqualFold(name, "Connection")) {
    return false;
  }
  // Unsigned, so bytes from 0x80 up compare above 0x7F instead of as negative numbers.
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 0x7F || c == ':') return false;
  }
  return true;
}

void AppendReplyHead(std::string& out, const ReplyHead& head) {
  out.append("HTTP/");
  // Version 11 gives the digits 1 and 1, thus HTTP/1.1.
  out.push_back(static_cast<char>('0' + head.version / 10));
  out.push_back('.');
  out.push_back(static_cast<char>('0' + head.version % 10));
  out.push_back(' ');
  char code[4];
  auto [end, ec] = std::to_chars(code, code + sizeof code, head.status);
  (void)ec;
  out.append(code, end);
  out.push_back(' ');
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(head.status));
  out.append(reason.data(), reason.size());
  out.append("\r\n");
  bool has_date = false;
  bool has_type = false;
  if (head.headers != nullptr) {
    for (const auto& [name, value] : head.headers->All()) {
      if (!HandlerField(name)) continue;
      if (EqualFold(name, "Date")) has_date = true;
      if (EqualFold(name, "Content-Type")) has_type = true;
      Field(out, name, value);
    }
  }
  if (!has_date) Field(out, "Date", head.date);
  // HTTP/1.1 says when it closes, HTTP/1.0 when it stays open.
  if (head.version >= 11 ? head.close : !head.close) {
    Field(out, "Connection", head.version >= 11 ? "close" : "keep-alive");
  }
  if (!has_type && !head.content_type.empty()) Field(out, "Content-Type", head.content_type);
  if (head.content_length) {
    // The largest uint64_t has 20 digits, so the number fits.
    char n[24];
    auto [e, err] = std::to_chars(n, n + sizeof n, *head.content_length);
    (void)err;
    Field(out, "Content-Length", std::string_view(n, static_cast<size_t>(e - n)));
  }
  out.append("\r\n");
}

}  // namespace orvella::web::detail
