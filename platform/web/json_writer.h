// The one writer of reply JSON. Like nlohmann's compact dump (non-ASCII kept as UTF-8, invalid
// UTF-8 replaced by U+FFFD), except for real numbers, which follow the text rules' shortest
// form: a whole-valued float is written "0" or "2" (not "0.0"), 0.000001 stays "0.000001", and
// an exponent appears only below 1e-6 or from 1e21 ("1e-7", "1e+21"). A non-finite number is
// written null.
//
// Large replies are written, not built: JSONWriter appends a reply's text front to back into a
// string, keys in the order they are written, with the same number, text and time forms as
// DumpJSON of a tree. JSONTreeWriter takes the same calls and builds the tree instead, so one
// record form serves a list written straight into its reply and a reply that still holds a tree:
//
//   template <class W> void WriteTask(W& w, const Task& t) {
//     w.BeginObject();
//     w.Field("id", t.id);
//     w.OptTime("plan_start_at", t.plan_start_at);  // RFC 3339 to the second; left out when none
//     w.EndObject();
//   }
//   std::string body = web::WriteItemsPage(tasks, total, page, page_size,
//                                          [](web::JSONWriter& w, const Task& t) { WriteTask(w, t);
//                                          });
//   web::ReplyJSON(c, 200, std::move(body));
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvella::web {

class Context;

std::string DumpJSON(const nlohmann::ordered_json& j);
std::string DumpJSON(const nlohmann::json& j);

using TimePoint = std::chrono::system_clock::time_point;

namespace detail {
// The pieces DumpJSON writes a tree with.
void AppendJSONString(std::string& out, std::string_view s);
// A member's key and its colon, after a comma when `comma`.
void AppendJSONKey(std::string& out, std::string_view key, bool comma);
void AppendJSONInt(std::string& out, int64_t v);
void AppendJSONUint(std::string& out, uint64_t v);
void AppendJSONDouble(std::string& out, double v);
void AppendJSONTree(std::string& out, const nlohmann::ordered_json& j);
void AppendJSONTree(std::string& out, const nlohmann::json& j);
std::string FormatTime(TimePoint t);      // RFC 3339 to the second
std::string FormatTimeNano(TimePoint t);  // RFC 3339 with the fraction of a second
void AppendTime(std::string& out, TimePoint t, bool nano);  // either of those, appended

template <class T>
inline constexpr bool kText = std::is_convertible_v<const T&, std::string_view>;
template <class T>
inline constexpr bool kInt = std::is_integral_v<T> && !std::is_same_v<T, bool>;
}  // namespace detail

// The member helpers both writers share: Field (key and value by its type), Opt (left out when
// empty), NonEmpty (a text left out when ""), TimeField and OptTime (RFC 3339 to the second),
// NanoTimeField and OptNanoTime (with the fraction, text::FormatRFC3339Nano); lists whose
// elements `each(writer, element)` writes: ListOrNull (null when empty), OptList (null when
// absent), NonEmptyList (left out when empty).
template <class Self>
class JSONMembers {
 public:
  template <class T>
  void Field(std::string_view key, const T& v) {
    self().Key(key);
    Put(v);
  }
  template <class T>
  void Opt(std::string_view key, const std::optional<T>& v) {
    if (v) Field(key, *v);
  }
  void NonEmpty(std::string_view key, std::string_view v) {
    if (!v.empty()) Field(key, v);
  }
  void TimeField(std::string_view key, TimePoint t) {
    self().Key(key);
    self().Time(t, false);
  }
  void OptTime(std::string_view key, const std::optional<TimePoint>& t) {
    if (t) TimeField(key, *t);
  }
  void NanoTimeField(std::string_view key, TimePoint t) {
    self().Key(key);
    self().Time(t, true);
  }
  void OptNanoTime(std::string_view key, const std::optional<TimePoint>& t) {
    if (t) NanoTimeField(key, *t);
  }
  // A JSON column's stored text as the value it holds (web::StoredJSON: null for empty text or
  // text that is not JSON).
  void StoredField(std::string_view key, std::string_view stored) {
    self().Key(key);
    if (stored.empty()) {
      self().Null();
      return;
    }
    const nlohmann::ordered_json v = nlohmann::ordered_json::parse(stored, nullptr, false);
    if (v.is_discarded()) {
      self().Null();
    } else {
      self().Value(v);
    }
  }
  template <class List, class Each>
  void ListOrNull(std::string_view key, const List& list, Each&& each) {
    self().Key(key);
    if (std::empty(list)) {
      self().Null();
      return;
    }
    PutEach(list, each);
  }
  template <class List, class Each>
  void OptList(std::string_view key, const std::optional<List>& list, Each&& each) {
    self().Key(key);
    if (!list) {
      self().Null();
      return;
    }
    PutEach(*list, each);
  }
  template <class List, class Each>
  void NonEmptyList(std::string_view key, const List& list, Each&& each) {
    if (std::empty(list)) return;
    self().Key(key);
    PutEach(list, each);
  }
  // A value by its type: texts, booleans, integers, reals, trees; a list of those as an array.
  template <class T>
  void Put(const T& v) {
    Self& s = self();
    if constexpr (std::is_same_v<T, bool>) {
      s.Bool(v);
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json> ||
                         std::is_same_v<T, nlohmann::json>) {
      s.Value(v);
    } else if constexpr (detail::kInt<T>) {
      if constexpr (std::is_signed_v<T>) {
        s.Int(static_cast<int64_t>(v));
      } else {
        s.Uint(static_cast<uint64_t>(v));
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      s.Double(static_cast<double>(v));
    } else if constexpr (detail::kText<T>) {
      s.String(std::string_view(v));
    } else {
      s.BeginArray();
      for (const auto& e : v) Put(e);
      s.EndArray();
    }
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  template <class List, class Each>
  void PutEach(const List& list, Each& each) {
    self().BeginArray();
    for (const auto& e : list) each(self(), e);
    self().EndArray();
  }
};

// Writes JSON text into `out` (appended), front to back.
class JSONWriter : public JSONMembers<JSONWriter> {
 public:
  explicit JSONWriter(std::string& out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The key of the next member; its value follows.
  void Key(std::string_view key) {
    detail::AppendJSONKey(out_, key, comma_);
    comma_ = false;
  }
  void String(std::string_view v) {
    Comma();
    detail::AppendJSONString(out_, v);
    comma_ = true;
  }
  void Int(int64_t v) {
    Comma();
    detail::AppendJSONInt(out_, v);
    comma_ = true;
  }
  void Uint(uint64_t v) {
    Comma();
    detail::AppendJSONUint(out_, v);
    comma_ = true;
  }
  void Double(double v) {
    Comma();
    detail::AppendJSONDouble(out_, v);
    comma_ = true;
  }
  void Bool(bool v) {
    Comma();
    out_ += v ? "true" : "false";
    comma_ = true;
  }
  void Null() {
    Comma();
    out_ += "null";
    comma_ = true;
  }
  // A time as its RFC 3339 text (with the fraction when `nano`), written in place: the text is
  // ASCII without anything to escape.
  void Time(TimePoint t, bool nano) {
    Comma();
    out_ += '"';
    detail::AppendTime(out_, t, nano);
    out_ += '"';
    comma_ = true;
  }
  // A tree, as DumpJSON writes it.
  template <class J>
  void Value(const J& v) {
    Comma();
    detail::AppendJSONTree(out_, v);
    comma_ = true;
  }
  // A value already written as JSON by this writer's rules (DumpJSON or a JSONWriter).
  void Raw(std::string_view json) {
    Comma();
    out_ += json;
    comma_ = true;
  }

 private:
  void Comma() {
    if (comma_) out_ += ',';
    comma_ = false;
  }
  void Open(char c) {
    Comma();
    out_ += c;
  }
  void Close(char c) {
    out_ += c;
    comma_ = true;
  }
  std::string& out_;
  bool comma_ = false;
};

// The same calls building an ordered tree (for a reply form that is still a tree).
class JSONTreeWriter : public JSONMembers<JSONTreeWriter> {
 public:
  using ojson = nlohmann::ordered_json;

  void BeginObject() { Open(ojson::object()); }
  void EndObject() { stack_.pop_back(); }
  void BeginArray() { Open(ojson::array()); }
  void EndArray() { stack_.pop_back(); }
  void Key(std::string_view key) { key_ = std::string(key); }
  void String(std::string_view v) { Place(ojson(std::string(v))); }
  void Int(int64_t v) { Place(ojson(v)); }
  void Uint(uint64_t v) { Place(ojson(v)); }
  void Double(double v) { Place(ojson(v)); }
  void Bool(bool v) { Place(ojson(v)); }
  void Null() { Place(ojson(nullptr)); }
  void Time(TimePoint t, bool nano) {
    String(nano ? detail::FormatTimeNano(t) : detail::FormatTime(t));
  }
  template <class J>
  void Value(const J& v) {
    Place(ojson(v));
  }
  void Raw(std::string_view json) { Place(ojson::parse(json)); }

  // The tree written; the writer is empty afterwards.
  ojson Take() { return std::move(root_); }

 private:
  ojson* Place(ojson v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    ojson& top = *stack_.back();
    if (top.is_object()) return &(top[key_] = std::move(v));
    top.push_back(std::move(v));
    return &top.back();
  }
  void Open(ojson v) { stack_.push_back(Place(std::move(v))); }
  ojson root_;
  std::vector<ojson*> stack_;
  std::string key_;
};

// A record's form `write(writer, v)` as a tree, and as text written into a string of `reserve`
// bytes reserved.
template <class T, class Write>
nlohmann::ordered_json TreeOf(const T& v, Write&& write) {
  JSONTreeWriter w;
  write(w, v);
  return w.Take();
}
template <class T, class Write>
std::string TextOf(const T& v, Write&& write, size_t reserve) {
  std::string out;
  out.reserve(reserve);
  JSONWriter w(out);
  write(w, v);
  return out;
}

// The body of a list reply {"items": [...]}, each item written by `each(w, item)`; `per_item`
// bytes reserved an item.
template <class List, class Each>
std::string WriteItems(const List& items, Each&& each, size_t per_item = 256) {
  std::string out;
  out.reserve(16 + std::size(items) * per_item);
  JSONWriter w(out);
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  for (const auto& item : items) each(w, item);
  w.EndArray();
  w.EndObject();
  return out;
}

// The body of a page record {"items": [...], "total", "page", "page_size"}.
template <class List, class Each>
std::string WriteItemsPage(const List& items, int64_t total, int page, int page_size, Each&& each,
                           size_t per_item = 256) {
  std::string out;
  out.reserve(64 + std::size(items) * per_item);
  JSONWriter w(out);
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  for (const auto& item : items) each(w, item);
  w.EndArray();
  w.Field("total", total);
  w.Field("page", page);
  w.Field("page_size", page_size);
  w.EndObject();
  return out;
}

// Answers with a body a JSONWriter wrote (the JSON content type, as Context::JSON sets it).
void ReplyJSON(Context& c, int status, std::string body);

}  // namespace orvella::web
