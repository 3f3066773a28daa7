// Model structuring of a teaching document: the text cut into overlapping windows, each
// rewritten by the local model into a JSON list of slices read leniently; the rule slices
// whenever the model yields nothing usable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/ai/teachbuddy/chunk.h"

namespace orvella::teachbuddy {

inline constexpr int kWindowChars = 7000;
inline constexpr int kWindowOverlap = 200;
inline constexpr size_t kMaxModelSlices = 48;
inline constexpr int kModelSliceMaxChars = 1200;

// The model's reply to a prompt; throws on any failure (the window is then passed over).
using TextGenerator = std::function<std::string(const std::string& prompt)>;

struct Structured {
  std::vector<SliceDraft> slices;
  std::string mode;  // "llm" or "rule"
};

// Never fails; no slices only for a blank text. Without a generator the rule slices.
Structured Structure(int64_t document_id, std::string_view text, const TextGenerator& generate);

// Parts exposed for their tests.
std::vector<std::string> SplitWindows(std::string_view text, int window);
std::string BuildStructurePrompt(std::string_view window, int number, int count);
// The slices of a reply, codes empty; throws std::runtime_error for an unreadable reply.
std::vector<SliceDraft> ParseStructureJSON(std::string_view reply);

}  // namespace orvella::teachbuddy
