// JSON body binding and field checks.
#include <nlohmann/json.hpp>

#include "platform/web/bind.h"

#include "pkg/text/json_kind.h"
#include "platform/web/errors.h"
#include "platform/web/internal.h"

#include <limits>
#include <stdexcept>

namespace orvella::web {
namespace bind_detail {

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace bind_detail

namespace {

std::string QuoteChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[u >> 4] + kHex[u & 15] + "'";
}

using detail::EqualFold;

template <class I>
bool DecodeInt(const json& v, I& out) {
  if (v.is_number_unsigned()) {
    uint64_t x = v.get<uint64_t>();
    if (x > static_cast<uint64_t>(std::numeric_limits<I>::max())) return false;
    out = static_cast<I>(x);
    return true;
  }
  if (v.is_number_integer()) {
    int64_t x = v.get<int64_t>();
    if (x < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
        x > static_cast<int64_t>(std::numeric_limits<I>::max())) {
      return false;
    }
    out = static_cast<I>(x);
    return true;
  }
  return false;
}

// Type mismatches: the offending value and the target type's name.
struct Mismatch {
  const json* value = nullptr;
  std::string_view type;
};

bool DecodeText(const json& v, std::string& out, Mismatch& m) {
  if (v.is_null()) return true;
  if (!v.is_string()) {
    m = {&v, "string"};
    return false;
  }
  out = v.get_ref<const std::string&>();
  return true;
}

// The DOM builder with a nesting bound: deeper documents stop at the first level too many, before
// the tree grows, so a body of nested brackets costs neither memory nor time.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  BoundedDomParser(json& out) : Base(out, true) {}
  bool start_object(std::size_t n) {
    if (++depth_ > kMaxJSONDepth) return Deep();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > kMaxJSONDepth) return Deep();
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool Deep() {
    too_deep_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Binder::Binder(Context& ctx) : Binder(std::string_view(ctx.req().body)) { ctx_ = &ctx; }

Binder::Binder(std::string_view body) {
  size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    broken_ = true;
    error_ = "EOF";
    return;
  }
  json parsed;
  try {
    // Only the first JSON value counts; whatever follows it is ignored.
    BoundedDomParser sax(parsed);
    json::sax_parse(body.begin(), body.end(), &sax, json::input_format_t::json, false);
    if (sax.too_deep()) {
      broken_ = true;
      error_ = "exceeded max depth";
      return;
    }
  } catch (const json::parse_error& e) {
    broken_ = true;
    size_t at = e.byte > 0 ? e.byte - 1 : 0;
    if (at >= body.size()) {
      error_ = "unexpected EOF";
    } else if (at == first) {
      error_ = "invalid character " + QuoteChar(body[at]) + " looking for beginning of value";
    } else {
      error_ = "invalid character " + QuoteChar(body[at]) + " at offset " + std::to_string(at);
    }
    return;
  } catch (const json::exception& e) {
    broken_ = true;
    error_ = "invalid JSON";
    return;
  }
  if (JSONHoldsNUL(body)) {
    broken_ = true;
    error_ = kNULInJSON;
    return;
  }
  if (parsed.is_null()) return;
  if (!parsed.is_object()) {
    broken_ = true;
    error_ = "json: cannot unmarshal " + std::string(text::JSONKind(parsed)) + " into object";
    return;
  }
  body_ = std::move(parsed);
}

const json* Binder::Find(std::string_view key) const {
  auto it = body_.find(key);
  if (it != body_.end()) return &*it;
  for (auto item = body_.begin(); item != body_.end(); ++item) {
    if (EqualFold(item.key(), key)) return &item.value();
  }
  return nullptr;
}

bool Binder::Has(std::string_view key) const {
  const json* v = Find(key);
  return v != nullptr && !v->is_null();
}

void Binder::TypeError(std::string_view key, const json& value, std::string_view type) {
  if (broken_) return;
  broken_ = true;
  std::string what(text::JSONKind(value));
  bool numeric_target = type != "string" && type != "bool" && type.substr(0, 2) != "[]";
  if (value.is_number() && numeric_target) what += " " + value.dump();
  // The type failure replaces whatever checks failed before: the record did not bind.
  error_ = "json: cannot unmarshal " + what + " into field " + std::string(key) + " of type " +
           std::string(type);
}

void Binder::FieldError(std::string_view key, std::string_view tag) {
  if (broken_) return;
  if (!error_.empty()) error_.push_back('\n');
  error_ += "Key: '";
  error_ += key;
  error_ += "' Error:Field validation for '";
  error_ += key;
  error_ += "' failed on the '";
  error_ += tag;
  error_ += "' tag";
}

void Binder::Fail() {
  if (ctx_ == nullptr) throw std::logic_error("binder: no request context to answer");
  ctx_->Error(400, error_);
}

template <class T, class Decode>
Field<T> Binder::BindWith(std::string_view key, T& out, Decode decode) {
  const json* v = broken_ ? nullptr : Find(key);
  bool present = v != nullptr && !v->is_null();
  if (v != nullptr) {
    Mismatch m;
    if (!decode(*v, m)) TypeError(key, *m.value, m.type);
  }
  return Field<T>(this, key, &out, present, !broken_);
}

Field<std::string> Binder::Text(std::string_view key, std::string& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) { return DecodeText(v, out, m); });
}

Field<std::optional<std::string>> Binder::Text(std::string_view key,
                                               std::optional<std::string>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    std::string s;
    if (!DecodeText(v, s, m)) return false;
    out = std::move(s);
    return true;
  });
}

Field<int64_t> Binder::Int(std::string_view key, int64_t& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null() || DecodeInt(v, out)) return true;
    m = {&v, "int64"};
    return false;
  });
}

Field<int> Binder::Int(std::string_view key, int& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null() || DecodeInt(v, out)) return true;
    m = {&v, "int"};
    return false;
  });
}

Field<std::optional<int64_t>> Binder::Int(std::string_view key, std::optional<int64_t>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    int64_t x;
    if (!DecodeInt(v, x)) {
      m = {&v, "int64"};
      return false;
    }
    out = x;
    return true;
  });
}

Field<double> Binder::Double(std::string_view key, double& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) return true;
    if (!v.is_number()) {
      m = {&v, "float64"};
      return false;
    }
    out = v.get<double>();
    return true;
  });
}

Field<std::optional<double>> Binder::Double(std::string_view key, std::optional<double>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_number()) {
      m = {&v, "float64"};
      return false;
    }
    out = v.get<double>();
    return true;
  });
}

Field<bool> Binder::Bool(std::string_view key, bool& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) {
      m = {&v, "bool"};
      return false;
    }
    out = v.get<bool>();
    return true;
  });
}

Field<std::optional<bool>> Binder::Bool(std::string_view key, std::optional<bool>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_boolean()) {
      m = {&v, "bool"};
      return false;
    }
    out = v.get<bool>();
    return true;
  });
}

Field<std::vector<std::string>> Binder::Texts(std::string_view key, std::vector<std::string>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) {
      m = {&v, "[]string"};
      return false;
    }
    std::vector<std::string> items(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (!DecodeText(v[i], items[i], m)) return false;
    }
    out = std::move(items);
    return true;
  });
}

Field<std::vector<int64_t>> Binder::Ints(std::string_view key, std::vector<int64_t>& out) {
  return BindWith(key, out, [&](const json& v, Mismatch& m) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) {
      m = {&v, "[]int64"};
      return false;
    }
    std::vector<int64_t> items(v.size(), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_null() && !DecodeInt(v[i], items[i])) {
        m = {&v[i], "int64"};
        return false;
      }
    }
    out = std::move(items);
    return true;
  });
}

Field<json> Binder::Raw(std::string_view key, json& out) {
  return BindWith(key, out, [&](const json& v, Mismatch&) {
    out = v;
    return true;
  });
}

bool JSONHoldsNUL(std::string_view text) {
  static constexpr std::string_view kEscape = "\\u0000";
  for (size_t at = text.find(kEscape); at != std::string_view::npos;
       at = text.find(kEscape, at + 1)) {
    // The backslash starts an escape when an even number of backslashes stand before it (an
    // odd number would escape this one: \\u0000 is a backslash and "u0000").
    size_t before = 0;
    while (before < at && text[at - 1 - before] == '\\') ++before;
    if (before % 2 == 0) return true;
  }
  return false;
}

void ListTypeError(const std::string& field, const json& value, const std::string& type) {
  throw HttpError(400, "json: cannot unmarshal " + std::string(value.type_name()) + " into field " +
                           field + " of type " + type);
}

}  // namespace orvella::web
