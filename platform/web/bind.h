// Binding a JSON request body into a request record, with declarative checks:
//
//   struct CreateUserReq { std::string username; std::string password; std::string role; };
//   CreateUserReq req;
//   web::Binder b(ctx);
//   b.Text("username", req.username).Required().MaxLen(64);
//   b.Text("role", req.role).Required().OneOf({"admin", "teacher"});
//   if (!b.Ok()) return b.Fail();   // 400 {"error": "..."}
//
// Keys match exactly, else without regard to ASCII case. A missing key or a null leaves the
// field's default. Each field's checks run at once against the value it ends up with (bound
// or default), in the order written; the first failing check of a field is reported as
//   Key: 'username' Error:Field validation for 'username' failed on the 'required' tag
// and the failures of several fields are joined with line breaks. A body that is not JSON, a
// body holding U+0000 in a string or key (kNULInJSON), or a value of the wrong JSON type, fails
// the binding before any check, so each route answers it with its own invalid-input reply.
//
// Checks (the tag reported in brackets):
//   Required  [required]  text non-empty, number non-zero, bool true, list or raw value present
//                         and not null, optional present and not null
//   OmitEmpty             skips the remaining checks when the value is empty/zero/absent
//   Min/Max   [min/max]   numbers: the value; texts: characters (code points); lists: elements
//   MinLen/MaxLen/Len     texts: characters; lists: elements  [min/max/len]
//   Gt/Gte/Lt/Lte         numbers: the value; texts and lists: their length  [gt/gte/lt/lte]
//   OneOf     [oneof]     texts and integers: one of the listed values
//   Check(tag, pred)      any predicate, reported under `tag`
// On an optional field that is absent or null, only Required applies.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/web.h"

namespace orvella::web {

// Nesting of a JSON body at most; a deeper body fails the binding with "exceeded max depth".
inline constexpr size_t kMaxJSONDepth = 200;

// The binding failure of a body that holds U+0000 in a string or a key.
inline constexpr std::string_view kNULInJSON = "invalid character '\\x00' in string literal";

// Whether a JSON text holds U+0000 in a string or a key (the escape "\u0000"; JSON has no other
// way to write it). No text a request brings may hold that character: PostgreSQL refuses it in
// jsonb and cuts a text at it. So every reader of a request's JSON refuses such a text as invalid
// input: the binder (kNULInJSON), and the readers of the JSON documents that imports carry.
bool JSONHoldsNUL(std::string_view text);

class Binder;

namespace bind_detail {

template <class T>
struct Unwrap {
  using type = T;
  static constexpr bool kOptional = false;
};
template <class U>
struct Unwrap<std::optional<U>> {
  using type = U;
  static constexpr bool kOptional = true;
};

template <class T>
inline constexpr bool kIsList = false;
template <class U>
inline constexpr bool kIsList<std::vector<U>> = true;

template <class T>
inline constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// Characters (UTF-8 code points) of a text.
size_t CharCount(std::string_view s);

}  // namespace bind_detail

// One bound field. Returned by the Binder's binding calls; its checks run immediately.
template <class T>
class Field {
  using V = typename bind_detail::Unwrap<T>::type;
  static constexpr bool kOptional = bind_detail::Unwrap<T>::kOptional;
  static constexpr bool kText = std::is_same_v<V, std::string>;
  static constexpr bool kList = bind_detail::kIsList<V>;
  static constexpr bool kNumber = bind_detail::kIsNumber<V>;

 public:
  Field& Required() {
    if (done_) return *this;
    bool ok;
    if constexpr (kOptional) {
      ok = value_->has_value();
    } else if constexpr (kText) {
      ok = !value_->empty();
    } else if constexpr (kList) {
      ok = present_ || !value_->empty();
    } else if constexpr (std::is_same_v<V, json>) {
      ok = !value_->is_null();
    } else {
      ok = *value_ != V{};
    }
    if (!ok) Failed("required");
    // An absent optional has nothing left to check.
    if constexpr (kOptional) {
      if (!value_->has_value()) done_ = true;
    }
    return *this;
  }

  Field& OmitEmpty() {
    if (done_) return *this;
    bool empty;
    if constexpr (kOptional) {
      empty = !value_->has_value();
    } else if constexpr (kText) {
      empty = value_->empty();
    } else if constexpr (kList) {
      empty = !present_ && value_->empty();
    } else if constexpr (std::is_same_v<V, json>) {
      empty = value_->is_null();
    } else {
      empty = *value_ == V{};
    }
    if (empty) done_ = true;
    return *this;
  }

  Field& Min(double v) {
    return Measure("min", [v](long double x) { return x >= v; });
  }
  Field& Max(double v) {
    return Measure("max", [v](long double x) { return x <= v; });
  }
  Field& Gt(double v) {
    return Measure("gt", [v](long double x) { return x > v; });
  }
  Field& Gte(double v) {
    return Measure("gte", [v](long double x) { return x >= v; });
  }
  Field& Lt(double v) {
    return Measure("lt", [v](long double x) { return x < v; });
  }
  Field& Lte(double v) {
    return Measure("lte", [v](long double x) { return x <= v; });
  }

  Field& MinLen(size_t n) {
    static_assert(kText || kList, "MinLen applies to texts and lists");
    return Min(static_cast<double>(n));
  }
  Field& MaxLen(size_t n) {
    static_assert(kText || kList, "MaxLen applies to texts and lists");
    return Max(static_cast<double>(n));
  }
  Field& Len(size_t n) {
    static_assert(kText || kList, "Len applies to texts and lists");
    return Measure("len", [n](long double x) { return x == static_cast<long double>(n); });
  }

  Field& OneOf(std::initializer_list<std::string_view> values) {
    static_assert(kText || std::is_integral_v<V>, "OneOf applies to texts and integers");
    if (!Active()) return *this;
    const V& x = Get();
    bool ok = false;
    for (std::string_view v : values) {
      if constexpr (kText) {
        ok = ok || x == v;
      } else {
        ok = ok || std::to_string(x) == v;
      }
    }
    if (!ok) Failed("oneof");
    return *this;
  }

  Field& Check(std::string_view tag, const std::function<bool(const V&)>& pred) {
    if (Active() && !pred(Get())) Failed(tag);
    return *this;
  }

 private:
  friend class Binder;
  Field(Binder* binder, std::string_view key, T* value, bool present, bool active)
      : binder_(binder), key_(key), value_(value), present_(present), done_(!active) {}

  bool Active() {
    if (done_) return false;
    if constexpr (kOptional) {
      if (!value_->has_value()) return false;
    }
    return true;
  }
  const V& Get() const {
    if constexpr (kOptional) {
      return **value_;
    } else {
      return *value_;
    }
  }

  template <class Pred>
  Field& Measure(std::string_view tag, Pred pred) {
    static_assert(kText || kList || kNumber, "this check applies to numbers, texts and lists");
    if (!Active()) return *this;
    long double x;
    if constexpr (kText) {
      x = static_cast<long double>(bind_detail::CharCount(Get()));
    } else if constexpr (kList) {
      x = static_cast<long double>(Get().size());
    } else {
      x = static_cast<long double>(Get());
    }
    if (!pred(x)) Failed(tag);
    return *this;
  }

  void Failed(std::string_view tag);

  Binder* binder_;
  std::string key_;
  T* value_;
  bool present_;
  bool done_;
};

class Binder {
 public:
  // Binds the body of the context's request; Fail answers on that context.
  explicit Binder(Context& ctx);
  // Binds a JSON text without a context (Fail then throws std::logic_error).
  explicit Binder(std::string_view body);

  Field<std::string> Text(std::string_view key, std::string& out);
  Field<std::optional<std::string>> Text(std::string_view key, std::optional<std::string>& out);
  Field<int64_t> Int(std::string_view key, int64_t& out);
  Field<int> Int(std::string_view key, int& out);
  Field<std::optional<int64_t>> Int(std::string_view key, std::optional<int64_t>& out);
  Field<double> Double(std::string_view key, double& out);
  Field<std::optional<double>> Double(std::string_view key, std::optional<double>& out);
  Field<bool> Bool(std::string_view key, bool& out);
  Field<std::optional<bool>> Bool(std::string_view key, std::optional<bool>& out);
  Field<std::vector<std::string>> Texts(std::string_view key, std::vector<std::string>& out);
  Field<std::vector<int64_t>> Ints(std::string_view key, std::vector<int64_t>& out);
  // Any JSON value as it stands (objects, mixed arrays); null when absent.
  Field<json> Raw(std::string_view key, json& out);

  // True when the body parsed, every value had the right type and every check passed.
  bool Ok() const { return error_.empty(); }
  // The failure text; empty when Ok.
  const std::string& Message() const { return error_; }
  // Answers 400 {"error": Message()}.
  void Fail();

  // The parsed body (an object; empty when the body was null or did not parse).
  const json& Body() const { return body_; }
  // The key is in the body with a value other than null.
  bool Has(std::string_view key) const;

 private:
  template <class T>
  friend class Field;

  const json* Find(std::string_view key) const;
  // Looks the key up and hands a present, non-null value to `decode`, which returns false
  // on a type mismatch.
  template <class T, class Decode>
  Field<T> BindWith(std::string_view key, T& out, Decode decode);
  void TypeError(std::string_view key, const json& value, std::string_view type);
  void FieldError(std::string_view key, std::string_view tag);

  Context* ctx_ = nullptr;
  json body_ = json::object();
  bool broken_ = false;  // the body or a value could not be bound: no checks run
  std::string error_;
};

template <class T>
void Field<T>::Failed(std::string_view tag) {
  done_ = true;
  binder_->FieldError(key_, tag);
}

// A value a handler decodes itself after binding (a map, the elements of a list) that has the
// wrong JSON type: throws HttpError 400 "json: cannot unmarshal <JSON type> into field <field> of
// type <type>", the JSON type as nlohmann names it ("array", "string", "number", …).
[[noreturn]] void ListTypeError(const std::string& field, const json& value,
                                const std::string& type);

}  // namespace orvella::web
