// Drawing teaching groups from a session's seats: the palette and the four grouping modes. Pure
// functions; the random order of "random" comes from an injected source.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/teachinggroups/session_teaching_groups.h"

namespace orvella::repository {

// The eight group colours, indexed from 0.
inline constexpr std::array<const char*, 8> kTeachingGroupPalette = {
    "#409EFF", "#67C23A", "#E6A23C", "#F56C6C", "#9B59B6", "#1ABC9C", "#3498DB", "#E74C3C"};
inline const char* PaletteColor(size_t i) { return kTeachingGroupPalette[i % 8]; }

// The default group size: a size of 0 or below becomes it.
inline constexpr int kDefaultTeachingGroupSize = 4;

// Grouping modes.
inline constexpr char kGroupModeSequential[] = "sequential";
inline constexpr char kGroupModeRandom[] = "random";
inline constexpr char kGroupModeByRow[] = "by_row";
inline constexpr char kGroupModeHalfSplit[] = "half_split";

// A uniform random index in [0, n) for n >= 1.
using RandomIndex = std::function<size_t(size_t n)>;
// A source seeded from the current time in nanoseconds.
RandomIndex TimeSeededRandom();

// The drafts of `seats` (not reordered in place) in groups of `size` (below 1: 4) by `mode`
// (trimmed; empty or unknown: "sequential"):
//   sequential  consecutive groups of size, the last one taking the rest; "第k组", palette k-1
//   random      a Fisher–Yates shuffle with `random` (TimeSeededRandom when empty), then sequential
//   half_split  two groups whatever the size: the first ceil(n/2) seats "前半场" (palette 0), the
//               rest "后半场" (palette 1); none for no seats
//   by_row      seats written <digits>[-_]<digits> lie in the row of their first digits as
//               written; rows by value, seats within a row by seatorder::Compare, each row cut
//               into groups of size named "第<row>排-<n>" with one running n from 1 (palette
//               n-1); the other seats, sorted, follow as sequential groups "第k组" from palette
//               0. No such seat at all: sequential over the given order.
std::vector<TeachingGroupDraft> AutoGenerateTeachingGroups(const std::vector<std::string>& seats,
                                                           int size, std::string_view mode,
                                                           const RandomIndex& random = {});

}  // namespace orvella::repository
