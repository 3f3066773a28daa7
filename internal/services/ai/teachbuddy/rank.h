// Ranking of stored slices for a question by character overlap: the two-character pieces of the
// question found in each slice, a bonus when the whole question occurs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::teachbuddy {

struct ScoredSlice {
  int64_t id = 0;
  int64_t document_id = 0;
  std::string file_name;
  std::string code;
  std::string content;
  std::string location;
  double score = 0;
};

inline constexpr double kWholeQuestionBonus = 5;

// The best `limit` slices with a score above 0, highest first; when none scores, the first
// `limit` slices as given. Empty for a blank question or no slices.
std::vector<ScoredSlice> RankSlices(std::string_view question, std::vector<ScoredSlice> slices,
                                    size_t limit);

// The question's lower-cased two-character pieces (one piece for one character).
std::vector<std::string> CharGrams(std::string_view question);

}  // namespace orvella::teachbuddy
