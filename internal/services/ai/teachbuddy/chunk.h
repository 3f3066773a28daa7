// Rule slicing of a teaching document's text into coded knowledge slices: sections follow the
// headings, question-and-answer blocks stay together, a long section is closed and split. The
// slice code "D<document>-S<nn>" names the document and the slice's place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::teachbuddy {

// A slice before storage (its columns slice_code, content and location).
struct SliceDraft {
  std::string code;
  std::string content;
  std::string location;
};

inline constexpr char kDefaultTitle[] = "正文";
inline constexpr int kSectionCloseChars = 360;
inline constexpr int kSliceMaxChars = 420;

// "D%d-S%02d".
std::string SliceCode(int64_t document_id, int place);

// The slices of the text in document order; none for a blank text.
std::vector<SliceDraft> Chunk(int64_t document_id, std::string_view text);

// Parts exposed for their tests and for the model structuring.
std::optional<std::string> DetectHeading(std::string_view line);
std::string CleanTitle(std::string_view raw);
bool LooksLikeHeading(std::string_view title);
std::vector<std::string> SplitOversized(std::string_view text, int limit);
std::vector<std::string> SplitBySize(std::string_view text, int limit);

// The slices of titled parts: numbered, located ("title" or "title·第n段") and prefixed with
// "【title】" as Chunk makes them.
struct TitledPart {
  std::string title;
  std::string content;
};
std::vector<SliceDraft> MakeSlices(int64_t document_id, const std::vector<TitledPart>& parts);

}  // namespace orvella::teachbuddy
