// The text of an uploaded teaching document, chosen by the file name's ending: Word, presentation
// and spreadsheet text runs, PDF string literals (also inside Flate streams), Markdown and plain
// text. Only running text is taken. The file is in memory; archive members and inflated streams
// are read within bounds.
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
// members or inflated PDF streams together; one PDF stream is read to at most 8 MiB.
inline constexpr int64_t kMaxMemberBytes = int64_t{32} << 20;
inline constexpr int64_t kMaxInflatedBytes = int64_t{64} << 20;
inline constexpr int64_t kMaxStreamBytes = int64_t{8} << 20;

// "docx", "pptx", "xlsx", "pdf", "md", "txt" by the lower-cased name's ending; "" otherwise.
std::string FormatOf(std::string_view file_name);

struct Extracted {
  std::string text;    // trimmed, never empty
  std::string format;  // the format word
};

// Throws ExtractError (with the format word recognised, when there is one, in `format`).
Extracted ParseFile(std::string_view file_name, std::string_view data, std::string* format = nullptr);

// Parts exposed for their tests.
std::string DecodeXML(std::string_view s);
std::string JoinParenStrings(std::string_view s);

}  // namespace orvella::teachbuddy
