// Statement results: a Result holds the rows of one statement (shared, cheap to copy); a Row is
// one of them and keeps the result alive; a Field is one value of a row, valid while its row or
// result lives (each keeps the result alive). Values travel as text and convert on reading:
//
//   pg::Result r = pool.Query("SELECT id, name, note FROM t");
//   for (const pg::Row& row : r) {
//     int64_t id = row[0].as<int64_t>();
//     std::string name = row[1].as<std::string>();
//     bool has_note = !row[2].is_null();
//   }
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/pg/errors.h"

// Names libpq's result type without including its headers. Code here only passes the pointer on to
// the detail functions, so an incomplete type is enough.
typedef struct pg_result PGresult;

namespace orvella::pg {

namespace detail {
// The libpq result, freed with the last reference.
struct ResultData {
  PGresult* res = nullptr;
  int rows = 0;
  int cols = 0;
  uint64_t affected = 0;
  ~ResultData();
};
const char* Value(const PGresult* r, int row, int col);
int Length(const PGresult* r, int row, int col);
bool IsNull(const PGresult* r, int row, int col);
const char* ColumnName(const PGresult* r, int col);
unsigned ColumnType(const PGresult* r, int col);
// A negative number means no such column; Row::Column turns it into a RangeError.
int ColumnNumber(const PGresult* r, std::string_view name);
[[noreturn]] void ThrowConversion(std::string_view text, const char* type);
[[noreturn]] void ThrowNull(const char* type);
// Returns whether the text parsed and puts the value in `out`; ParseDouble does the reverse,
// returning the value and reporting success through `ok`.
bool ParseBool(std::string_view text, bool& out);
double ParseDouble(std::string_view text, bool& ok);
}  // namespace detail

class Field {
 public:
  // `data` must not be null. Members initialize in declaration order, so data_ is filled before
  // res_ reads through it; the parameter is already moved from by then. No index is checked here.
  Field(std::shared_ptr<const detail::ResultData> data, int row, int col)
      : data_(std::move(data)), res_(data_->res), row_(row), col_(col) {}

  bool is_null() const { return detail::IsNull(res_, row_, col_); }
  // The text of the value ("" for NULL).
  const char* c_str() const { return detail::Value(res_, row_, col_); }
  // Takes the length from the result instead of looking for a terminator, and copies nothing: the
  // view must not outlive the result.
  std::string_view view() const { return std::string_view(c_str(), static_cast<size_t>(size())); }
  size_t size() const { return static_cast<size_t>(detail::Length(res_, row_, col_)); }
  const char* name() const { return detail::ColumnName(res_, col_); }
  // The type OID of the value's column (types.h).
  unsigned type() const { return detail::ColumnType(res_, col_); }
  int num() const { return col_; }

  // The value as T: std::string, bool, an integer or a floating type. NULL, or text that does not
  // convert, throws ConversionError.
  template <typename T>
  T as() const {
    // NULL is tested first because its text is "", which would pass as a valid empty string.
    if (is_null()) detail::ThrowNull(TypeName<T>());
    return Convert<T>(view());
  }
  // The same with a value for NULL.
  template <typename T>
  T as(const T& if_null) const {
    // The fallback covers NULL only: as<int>(0) on the text "abc" still throws ConversionError.
    if (is_null()) return if_null;
    return Convert<T>(view());
  }
  // Into `out`; false (and `out` untouched) for NULL.
  template <typename T>
  bool to(T& out) const {
    if (is_null()) return false;
    // A conversion that throws does so before the assignment, so `out` keeps its old value then
    // too.
    out = Convert<T>(view());
    return true;
  }
  template <typename T>
  std::optional<T> get() const {
    if (is_null()) return std::nullopt;
    return Convert<T>(view());
  }

 private:
  template <typename T>
  static const char* TypeName() {
    if constexpr (std::is_same_v<T, std::string>)
      return "string";
    else if constexpr (std::is_same_v<T, bool>)
      return "bool";
    else if constexpr (std::is_floating_point_v<T>)
      return "floating point number";
    else
      return "integer";
  }
  template <typename T>
  static T Convert(std::string_view text) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::string(text);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      // No copy is made: the view points into the result, so a row, field or result has to be kept
      // while it is used.
      return text;
    } else if constexpr (std::is_same_v<T, bool>) {
      // bool is an integral type too, so this branch has to precede the integer one;
      // std::from_chars has no bool overload.
      bool out = false;
      if (!detail::ParseBool(text, out)) detail::ThrowConversion(text, "bool");
      return out;
    } else if constexpr (std::is_integral_v<T>) {
      T out{};
      const char* end = text.data() + text.size();
      auto [p, ec] = std::from_chars(text.data(), end, out);
      // The whole text must be used and the value must fit T. "12.5" stops at the point with p !=
      // end, "300" is out of range for int8_t, and "-1" does not match an unsigned T; all three
      // throw.
      if (ec != std::errc() || p != end) detail::ThrowConversion(text, "integer");
      return out;
    } else if constexpr (std::is_floating_point_v<T>) {
      bool ok = false;
      double v = detail::ParseDouble(text, ok);
      if (!ok) detail::ThrowConversion(text, "floating point number");
      return static_cast<T>(v);
    } else {
      // The condition depends on T, so it fails only when this branch is instantiated for an
      // unsupported type.
      static_assert(sizeof(T) == 0, "no conversion from a result field to this type");
    }
  }

  std::shared_ptr<const detail::ResultData> data_;
  const PGresult* res_;
  int row_;
  int col_;
};

class Row {
 public:
  // A Row without a result has size 0 and iterates over nothing, but indexing it or asking for a
  // column by name needs a result.
  Row() = default;
  Row(std::shared_ptr<const detail::ResultData> data, int row)
      : data_(std::move(data)), row_(row) {}

  size_t size() const { return data_ ? static_cast<size_t>(data_->cols) : 0; }
  bool empty() const { return size() == 0; }
  // Unchecked, unlike at(): a wrong index goes straight to the detail functions.
  Field operator[](int col) const { return Field(data_, row_, col); }
  Field operator[](size_t col) const { return (*this)[static_cast<int>(col)]; }
  // Looks the name up on every call and throws RangeError when it is unknown.
  Field operator[](std::string_view name) const { return (*this)[Column(name)]; }
  Field operator[](const char* name) const { return (*this)[Column(name)]; }
  Field at(int col) const {
    // size() is cast to int so that the comparison is signed; without a result it is 0 and every
    // index throws.
    if (col < 0 || col >= static_cast<int>(size())) throw RangeError("column out of range");
    return (*this)[col];
  }
  Field at(size_t col) const { return at(static_cast<int>(col)); }
  Field at(std::string_view name) const { return (*this)[Column(name)]; }
  int rownumber() const { return row_; }
  int num() const { return row_; }

  // Holds a pointer to the Row, which must outlive it; the Fields it yields are separate values
  // that share the result themselves.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Field;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Field;
    const_iterator(const Row* row, int col) : row_(row), col_(col) {}
    Field operator*() const { return (*row_)[col_]; }
    const_iterator& operator++() {
      ++col_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++col_;
      return old;
    }
    difference_type operator-(const const_iterator& o) const { return col_ - o.col_; }
    // Compares columns only, so both iterators must come from the same row.
    bool operator==(const const_iterator& o) const { return col_ == o.col_; }
    bool operator!=(const const_iterator& o) const { return col_ != o.col_; }

   private:
    const Row* row_;
    int col_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<int>(size())); }

 private:
  int Column(std::string_view name) const {
    int c = detail::ColumnNumber(data_->res, name);
    if (c < 0) throw RangeError("unknown column: " + std::string(name));
    return c;
  }
  std::shared_ptr<const detail::ResultData> data_;
  int row_ = 0;
};

class Result {
 public:
  Result() = default;
  explicit Result(std::shared_ptr<const detail::ResultData> data) : data_(std::move(data)) {}

  size_t size() const { return data_ ? static_cast<size_t>(data_->rows) : 0; }
  bool empty() const { return size() == 0; }
  // Rows changed by an INSERT, UPDATE, DELETE (or rows of a SELECT, MOVE, ...), from the
  // command tag.
  uint64_t affected_rows() const { return data_ ? data_->affected : 0; }
  size_t columns() const { return data_ ? static_cast<size_t>(data_->cols) : 0; }
  const char* column_name(int col) const { return detail::ColumnName(data_->res, col); }
  // The type OID of a column (types.h).
  unsigned column_type(int col) const { return detail::ColumnType(data_->res, col); }

  Row operator[](size_t row) const { return Row(data_, static_cast<int>(row)); }
  Row at(size_t row) const {
    if (row >= size()) throw RangeError("row out of range");
    return (*this)[row];
  }
  Row front() const { return at(0); }
  // On an empty result size() - 1 wraps to the largest size_t, which at() rejects with RangeError.
  Row back() const { return at(size() - 1); }

  // Keeps a pointer to the Result, so that object must outlive the iterator; a Row taken from it
  // keeps the rows alive by itself.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = Row;
    const_iterator() = default;
    const_iterator(const Result* r, int row) : r_(r), row_(row) {}
    Row operator*() const { return (*r_)[static_cast<size_t>(row_)]; }
    const_iterator& operator++() {
      ++row_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++row_;
      return old;
    }
    const_iterator& operator--() {
      --row_;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      row_ += static_cast<int>(n);
      return *this;
    }
    const_iterator operator+(difference_type n) const {
      return const_iterator(r_, row_ + static_cast<int>(n));
    }
    difference_type operator-(const const_iterator& o) const { return row_ - o.row_; }
    bool operator==(const const_iterator& o) const { return row_ == o.row_; }
    bool operator!=(const const_iterator& o) const { return row_ != o.row_; }
    bool operator<(const const_iterator& o) const { return row_ < o.row_; }

   private:
    const Result* r_ = nullptr;
    int row_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  // One past the last row: 3 rows give row 3, which must not be dereferenced, since operator[]
  // does not check.
  const_iterator end() const { return const_iterator(this, static_cast<int>(size())); }

 private:
  std::shared_ptr<const detail::ResultData> data_;
};

}  // namespace orvella::pg
