// Statement parameters: values bound to $1..$n, always as text, never spliced into the SQL.
#pragma once

#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvella::pg {

// A statement parameter list built at run time; the n-th value added is bound to $n.
class Args {
 public:
  // Adds a value (an empty std::optional or a null pointer binds NULL); returns its placeholder
  // number.
  template <typename T>
  int Add(const T& value);
  int Add(const char* value) {
    if (value == nullptr) return AddNull();
    values_.emplace_back(std::string(value));
    return static_cast<int>(values_.size());
  }
  int AddNull() {
    values_.emplace_back(std::nullopt);
    return static_cast<int>(values_.size());
  }
  // The placeholder number the next value will get.
  int Next() const { return static_cast<int>(values_.size()) + 1; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const std::vector<std::optional<std::string>>& values() const { return values_; }
  // The list as a statement argument (kept for callers written against the old binding).
  const Args& Bind() const { return *this; }

 private:
  std::vector<std::optional<std::string>> values_;
};

// The bound values of one statement: pointers to NUL-terminated texts (null for NULL), which
// either point into the caller's strings (alive for the call) or into texts kept here.
class Params {
 public:
  Params() = default;
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  Params(Params&&) = default;

  template <typename... A>
  static Params Of(const A&... args) {
    Params p;
    p.values_.reserve(sizeof...(A));
    (p.Add(args), ...);
    return p;
  }

  void AddNull() { values_.push_back(nullptr); }
  void AddOwned(std::string s) {
    owned_.push_back(std::move(s));
    values_.push_back(owned_.back().c_str());
  }

  template <typename T>
  void Add(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Args>) {
      for (const auto& x : v.values()) {
        if (x) {
          values_.push_back(x->c_str());
        } else {
          values_.push_back(nullptr);
        }
      }
    } else if constexpr (std::is_same_v<D, std::string>) {
      values_.push_back(v.c_str());
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      values_.push_back(v);
    } else if constexpr (std::is_array_v<T>) {
      values_.push_back(v);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
      values_.push_back(nullptr);
    } else if constexpr (IsOptional<D>::value) {
      if (v) {
        Add(*v);
      } else {
        values_.push_back(nullptr);
      }
    } else {
      std::optional<std::string> text = ToText(v);
      if (text) {
        AddOwned(std::move(*text));
      } else {
        values_.push_back(nullptr);
      }
    }
  }

  // The text a value binds as; nullopt for NULL.
  template <typename T>
  static std::optional<std::string> ToText(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      return std::string(v ? "true" : "false");
    } else if constexpr (std::is_same_v<D, char>) {
      return std::string(1, v);
    } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
      char buf[24];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
      (void)ec;
      return std::string(buf, p);
    } else if constexpr (std::is_floating_point_v<D>) {
      return FloatText(static_cast<double>(v));
    } else if constexpr (std::is_same_v<D, std::string_view>) {
      return std::string(v);
    } else if constexpr (std::is_same_v<D, std::string>) {
      return v;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      if (v == nullptr) return std::nullopt;
      return std::string(v);
    } else if constexpr (std::is_array_v<T>) {
      return std::string(v);
    } else if constexpr (IsOptional<D>::value) {
      if (!v) return std::nullopt;
      return ToText(*v);
    } else {
      static_assert(sizeof(T) == 0, "no statement parameter of this type");
    }
  }

  int size() const { return static_cast<int>(values_.size()); }
  const char* const* data() const { return values_.data(); }

 private:
  template <typename T>
  struct IsOptional : std::false_type {};
  template <typename T>
  struct IsOptional<std::optional<T>> : std::true_type {};

  static std::string FloatText(double v);

  std::vector<const char*> values_;
  std::deque<std::string> owned_;  // stable addresses
};

template <typename T>
int Args::Add(const T& value) {
  values_.emplace_back(Params::ToText(value));
  return static_cast<int>(values_.size());
}

}  // namespace orvella::pg
