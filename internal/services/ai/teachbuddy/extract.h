// The text of an uploaded teaching document, chosen by the file name's ending: Word, presentation
// and spreadsheet text runs, the pages' text of a PDF (read by Poppler), Markdown and plain
// text. Only running text is taken, and of it only valid UTF-8 without NUL characters, whatever
// the format. The file is in memory; archive members and the pages' text are read within bounds.
// A PDF may take long to read: callers on a request's fiber run ParseFile on the blocking pool.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::teachbuddy {

// A document that cannot be read: what() is the sentence the teacher is shown.
class ExtractError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kUnsupportedFormat[] =
    "不支持的文件格式，请上传 Word、PDF、PPT、Excel 或纯文本";
inline constexpr char kNoText[] = "未能从文件中抽出文本";
inline constexpr char kContentTooLarge[] = "文件内容过大，无法解析";

// Bounds of what a document may expand to: one archive member, and the whole document's
// members or PDF pages' text together.
inline constexpr int64_t kMaxMemberBytes = int64_t{32} << 20;
inline constexpr int64_t kMaxInflatedBytes = int64_t{64} << 20;

// "docx", "pptx", "xlsx", "pdf", "md", "txt" by the lower-cased name's ending; "" otherwise.
std::string FormatOf(std::string_view file_name);

struct Extracted {
  std::string text;    // trimmed, never empty
  std::string format;  // the format word
};

// Throws ExtractError (with the format word recognised, when there is one, in `format`).
Extracted ParseFile(std::string_view file_name, std::string_view data,
                    std::string* format = nullptr);

// Exposed for its tests: the five XML references of text runs decoded.
std::string DecodeXML(std::string_view s);

}  // namespace orvella::teachbuddy
