/*
 * Turns a list of seat numbers into group drafts, without touching the database. The mode picks
 * one branch of AutoGenerateTeachingGroups, which works on its own copy of the list, and
 * CutSequential does the cutting for the plain, random and leftover seats. The row branch reads a
 * row out of the seat text, orders rows by numeric value held as text, and numbers its groups
 * itself. The drafts carry no identifiers; ReplaceTeachingGroups gives them those when it stores
 * them.
 */
#include "internal/repository/teachinggroups/auto_group.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "pkg/seatorder/seatorder.h"
#include "pkg/text/text.h"

namespace orvella::repository {

namespace {

// Consecutive groups of `size` seats, group k (from 1) named 第k组 and coloured with palette
// entry k-1; the last group takes what is left.
void CutSequential(const std::vector<std::string>& seats, size_t size,
                   std::vector<TeachingGroupDraft>& out) {
  // The size must be at least 1, or the loop would not advance. Ten seats by 4 start groups at 0,
  // 4 and 8, and the last end is min(12, 10) = 10. No seats give no group.
  size_t k = 0;
  for (size_t at = 0; at < seats.size(); at += size, ++k) {
    TeachingGroupDraft d;
    d.name = "第" + std::to_string(k + 1) + "组";
    d.color = PaletteColor(k);
    const size_t end = std::min(at + size, seats.size());
    d.seat_nos.assign(seats.begin() + static_cast<std::ptrdiff_t>(at),
                      seats.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(std::move(d));
  }
}

bool AsciiDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The row of a seat written <digits>[-_]<digits>, as written; "" for any other seat.
std::string RowOf(std::string_view seat) {
  // Splits at the first separator, so "1-2-3" leaves "2-3", which is not all digits, and has no
  // row; "-1" fails on its empty first part.
  const size_t sep = seat.find_first_of("-_");
  if (sep == std::string_view::npos) return {};
  if (!AsciiDigits(seat.substr(0, sep)) || !AsciiDigits(seat.substr(sep + 1))) return {};
  return std::string(seat.substr(0, sep));
}

// A run of digits without its leading zeros ("0" for zeros only): its value written out.
std::string DigitValue(std::string_view digits) {
  // Stops one short of the end so that "000" keeps a digit and gives "0"; "007" gives "7".
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return std::string(digits.substr(i));
}

// Rows by their value (digit runs of any length: the shorter value first, then by digits), rows
// of equal value written differently by their text.
bool RowBefore(const std::string& a, const std::string& b) {
  // Comparing text avoids overflow on long digit runs. "9" comes before "10" because it is
  // shorter, and "03" before "3" because their values tie and the text decides.
  const std::string va = DigitValue(a), vb = DigitValue(b);
  if (va.size() != vb.size()) return va.size() < vb.size();
  if (va != vb) return va < vb;
  return a < b;
}

}  // namespace

RandomIndex TimeSeededRandom() {
  struct Source {
    std::mutex mu;
    std::mt19937_64 engine;
  };
  // A std::function must be copyable and a mutex is not, so the state sits behind a shared
  // pointer; copies of the returned function draw from one engine under one lock.
  auto src = std::make_shared<Source>();
  src->engine.seed(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()));
  return [src](size_t n) -> size_t {
    std::lock_guard<std::mutex> lock(src->mu);
    // The bounds are inclusive, hence n - 1; n = 0 would wrap around, so callers must pass at
    // least 1.
    return std::uniform_int_distribution<size_t>(0, n - 1)(src->engine);
  };
}

std::vector<TeachingGroupDraft> AutoGenerateTeachingGroups(const std::vector<std::string>& seats,
                                                           int size, std::string_view mode,
                                                           const RandomIndex& random) {
  const std::string m = text::TrimSpace(mode);
  // From here on n is at least 1, which both cutting loops rely on to end.
  const size_t n = static_cast<size_t>(size < 1 ? kDefaultTeachingGroupSize : size);
  std::vector<std::string> list = seats;
  std::vector<TeachingGroupDraft> out;

  if (m == kGroupModeHalfSplit) {
    if (list.empty()) return out;
    // Rounds up, so five seats split 3 and 2, and a single seat leaves the second group present
    // but empty.
    const size_t first = (list.size() + 1) / 2;
    TeachingGroupDraft a{"前半场", PaletteColor(0), {}};
    TeachingGroupDraft b{"后半场", PaletteColor(1), {}};
    a.seat_nos.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(first));
    b.seat_nos.assign(list.begin() + static_cast<std::ptrdiff_t>(first), list.end());
    out.push_back(std::move(a));
    out.push_back(std::move(b));
    return out;
  }

  if (m == kGroupModeRandom) {
    // The conditional yields a temporary, and binding it to a const reference keeps it alive
    // through the loop.
    const RandomIndex& rnd = random ? random : TimeSeededRandom();
    for (size_t i = list.size(); i > 1; --i) {
      const size_t j = rnd(i);
      // Slot i - 1 is final after this swap. An index outside [0, i) from the injected source
      // counts as i - 1, which leaves the slot as it is instead of reading past the list.
      std::swap(list[i - 1], list[j < i ? j : i - 1]);
    }
    CutSequential(list, n, out);
    return out;
  }

  if (m == kGroupModeByRow) {
    std::vector<std::string> names;  // rows in order of first appearance
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> aside;
    for (const auto& seat : list) {
      std::string row = RowOf(seat);
      if (row.empty()) {
        aside.push_back(seat);
        continue;
      }
      // Rows are told apart by their written text, so "1-1" and "01-1" fall into different rows
      // although both show the value 1.
      size_t k = 0;
      while (k < names.size() && names[k] != row) ++k;
      if (k == names.size()) {
        names.push_back(row);
        rows.emplace_back();
      }
      rows[k].push_back(seat);
    }
    if (names.empty()) {
      CutSequential(list, n, out);
      return out;
    }
    // Sorts indices instead of the names, so that names[k] and rows[k] stay paired.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&names](size_t x, size_t y) { return RowBefore(names[x], names[y]); });
    // Runs on across rows: with size 2, three seats in row 1 and two in row 2 give 第1排-1, 第1排-2
    // and 第2排-3. It also keeps names distinct when two rows share a value.
    size_t running = 0;
    for (size_t k : order) {
      std::vector<std::string>& row = rows[k];
      seatorder::Sort(row);
      const std::string value = DigitValue(names[k]);
      for (size_t at = 0; at < row.size(); at += n) {
        ++running;
        TeachingGroupDraft d;
        d.name = "第" + value + "排-" + std::to_string(running);
        d.color = PaletteColor(running - 1);
        const size_t end = std::min(at + n, row.size());
        d.seat_nos.assign(row.begin() + static_cast<std::ptrdiff_t>(at),
                          row.begin() + static_cast<std::ptrdiff_t>(end));
        out.push_back(std::move(d));
      }
    }
    seatorder::Sort(aside);
    CutSequential(aside, n, out);
    return out;
  }

  CutSequential(list, n, out);
  return out;
}

}  // namespace orvella::repository
