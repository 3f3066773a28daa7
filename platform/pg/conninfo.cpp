/*
 * Turns a connection string into libpq options plus an optional pool size, and builds strings back
 * from them. The pool settings are cut out of the text first, because libpq's parser refuses
 * keywords it does not know; what remains goes to that parser, which decides whether the string is
 * well formed. Building a string, and renaming the database in one, quote or percent-encode each
 * new value so that parsing the result gives the same value again.
 */
#include "platform/pg/conninfo.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "pkg/text/percent.h"

namespace orvella::pg {
namespace {

bool IsUrl(std::string_view s) {
  return s.starts_with("postgresql://") || s.starts_with("postgres://");
}

bool StartsWithPool(std::string_view key) { return key.starts_with("pool_"); }

// Takes the "pool_*" settings out of a URL's query; remembers pool_max_conns.
std::string StripPoolParamsFromUrl(const std::string& url, std::optional<std::string>* max_conns) {
  // Works on the raw query text, so the parameters that stay keep their order and their
  // percent-encoding. With "?pool_max_conns=7&sslmode=disable" the first parameter is recorded and
  // "?sslmode=disable" remains. Empty parameters, as in "a=1&&b=2", are dropped, and a repeated
  // pool_max_conns leaves the last value.
  auto q = url.find('?');
  if (q == std::string::npos) return url;
  std::string kept;
  std::string_view query = std::string_view(url).substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    std::string_view key = param.substr(0, param.find('='));
    if (StartsWithPool(key)) {
      if (key == "pool_max_conns") {
        auto eq = param.find('=');
        *max_conns = std::string(eq == std::string_view::npos ? "" : param.substr(eq + 1));
      }
    } else if (!param.empty()) {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    // No further '&' means that the parameter just handled was the last one.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return kept.empty() ? url.substr(0, q) : url.substr(0, q + 1) + kept;
}

// Takes the "pool_*" settings out of a "key=value" string. A string that does not tokenise is
// returned as it is, for libpq's parser to report.
std::string StripPoolParamsFromKeyValue(const std::string& s,
                                        std::optional<std::string>* max_conns) {
  std::string out;
  size_t i = 0;
  const size_t n = s.size();
  auto skip_space = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  while (true) {
    skip_space();
    if (i >= n) break;
    // Remembers where the setting begins: a setting that stays is copied from here as written,
    // with its quotes and escapes, and libpq decodes it once. The decoded `value` serves only
    // pool_max_conns.
    size_t start = i;
    while (i < n && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::string key = s.substr(start, i - start);
    skip_space();
    // A word without '=' gives back the whole input: in "not a url", the key "not" is followed by
    // 'a'.
    if (i >= n || s[i] != '=') return s;
    ++i;
    skip_space();
    std::string value;
    if (i < n && s[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < n) {
        // A backslash takes the next character literally, so \' inside quotes does not end the
        // value.
        if (s[i] == '\\' && i + 1 < n) {
          value += s[i + 1];
          i += 2;
        } else if (s[i] == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          value += s[i++];
        }
      }
      if (!closed) return s;
    } else {
      while (i < n && !std::isspace(static_cast<unsigned char>(s[i]))) {
        if (s[i] == '\\' && i + 1 < n) {
          value += s[i + 1];
          i += 2;
        } else {
          value += s[i++];
        }
      }
    }
    if (StartsWithPool(key)) {
      if (key == "pool_max_conns") *max_conns = value;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += s.substr(start, i - start);
  }
  return out;
}

// Inside single quotes libpq needs only the backslash and the quote escaped: it's becomes 'it\'s'.
// An empty value becomes '', which still parses as a value.
std::string Quote(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

ConnConfig ParseConnString(const std::string& conn_string) {
  std::optional<std::string> max_conns;
  std::string stripped = IsUrl(conn_string) ? StripPoolParamsFromUrl(conn_string, &max_conns)
                                            : StripPoolParamsFromKeyValue(conn_string, &max_conns);
  // On a malformed string libpq returns null and sets `err` to a message that the caller must
  // release with PQfreemem; it stays null when memory ran out. The message is copied before it is
  // released.
  char* err = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> opts(
      PQconninfoParse(stripped.c_str(), &err), &PQconninfoFree);
  if (!opts) {
    std::string message = err != nullptr ? err : "out of memory";
    if (err != nullptr) PQfreemem(err);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    throw std::runtime_error(message);
  }
  ConnConfig cfg;
  // The array ends at a null keyword. Options the string did not give have a null value and are
  // left out, so defaults are not frozen into the config.
  for (const PQconninfoOption* o = opts.get(); o->keyword != nullptr; ++o) {
    if (o->val != nullptr) cfg.options.emplace_back(o->keyword, o->val);
  }
  if (max_conns) {
    int v = 0;
    const char* first = max_conns->data();
    const char* last = first + max_conns->size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    // The whole value must be a decimal number of at least 1 that fits an int: "5x" stops before
    // the end, "" has no digits, and "0" is too small.
    if (ec != std::errc() || ptr != last || v < 1) {
      throw std::runtime_error("cannot parse pool_max_conns: \"" + *max_conns + "\"");
    }
    cfg.pool_max_conns = v;
  }
  return cfg;
}

std::string ConnConfig::ConnInfo(
    const std::vector<std::pair<std::string, std::string>>& overrides) const {
  std::string out;
  auto add = [&out](const std::string& k, const std::string& v) {
    if (!out.empty()) out += ' ';
    out += k + "=" + Quote(v);
  };
  // Replaced options are skipped here and the overrides follow at the end, so host=h with
  // connect_timeout 4 gives host='h' connect_timeout='4'.
  for (const auto& [k, v] : options) {
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || o.first == k;
    if (!replaced) add(k, v);
  }
  for (const auto& [k, v] : overrides) add(k, v);
  return out;
}

std::string ConnConfig::Get(const std::string& keyword) const {
  for (const auto& [k, v] : options) {
    if (k == keyword) return v;
  }
  return "";
}

std::string ReplaceDatabase(const std::string& conn_string, const std::string& dbname) {
  // In key=value form the new dbname is simply appended, since libpq takes the last value of a
  // repeated keyword.
  if (!IsUrl(conn_string)) {
    std::string out = conn_string;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    if (!out.empty()) out += ' ';
    return out + "dbname=" + Quote(dbname);
  }
  const std::string path = "/" + text::PercentEncode(dbname, text::kPercentUnreserved);
  size_t authority = conn_string.find("://") + 3;
  size_t end = conn_string.find_first_of("/?", authority);
  if (end == std::string::npos) return conn_string + path;
  if (conn_string[end] == '?') return conn_string.substr(0, end) + path + conn_string.substr(end);
  size_t path_end = conn_string.find('?', end);
  std::string rest = path_end == std::string::npos ? "" : conn_string.substr(path_end);
  return conn_string.substr(0, end) + path + rest;
}

}  // namespace orvella::pg
