/*
 * Scores slices by how many two-character pieces of the question they contain, without an index or
 * word splitting, which suits Chinese text. RankSlices trims the question, takes its pieces from
 * CharGrams and sorts the slices that scored.
 */
#include "internal/services/ai/teachbuddy/rank.h"

#include <utility>

#include "pkg/text/text.h"

namespace orvella::teachbuddy {

std::vector<std::string> CharGrams(std::string_view question) {
  const std::string lower = text::ToLower(question);
  std::vector<std::string> runes;
  for (size_t i = 0; i < lower.size();) {
    const text::DecodedRune r = text::DecodeRune(std::string_view(lower).substr(i));
    const size_t w = r.width > 0 ? r.width : 1;
    runes.emplace_back(lower.substr(i, w));
    i += w;
  }
  if (runes.size() == 1) return runes;
  std::vector<std::string> grams;
  // Pieces are not made unique, so "aaa" yields "aa" twice and a slice holding it scores 2.
  for (size_t i = 0; i + 1 < runes.size(); ++i) grams.push_back(runes[i] + runes[i + 1]);
  return grams;
}

std::vector<ScoredSlice> RankSlices(std::string_view question, std::vector<ScoredSlice> slices,
                                    size_t limit) {
  const std::string q = text::TrimSpace(question);
  if (q.empty() || slices.empty()) return {};
  const std::vector<std::string> grams = CharGrams(q);
  std::vector<ScoredSlice> kept;
  for (const ScoredSlice& s : slices) {
    const std::string lower = text::ToLower(s.content);
    double score = 0;
    for (const std::string& g : grams) {
      if (lower.find(g) != std::string::npos) score += 1;
    }
    // The bonus compares case as written: "Acid" against "acid base" earns 3 for its pieces and no
    // bonus.
    if (s.content.find(q) != std::string::npos) score += kWholeQuestionBonus;
    if (score > 0) {
      ScoredSlice k = s;
      k.score = score;
      kept.push_back(std::move(k));
    }
  }
  if (kept.empty()) {
    if (slices.size() > limit) slices.resize(limit);
    return slices;
  }
  // This exchange sort does not keep equal scores in their given order; a swap can carry an
  // earlier slice behind a later one.
  for (size_t k = 0; k < kept.size(); ++k) {
    for (size_t l = k + 1; l < kept.size(); ++l) {
      if (kept[l].score > kept[k].score) std::swap(kept[k], kept[l]);
    }
  }
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

}  // namespace orvella::teachbuddy
