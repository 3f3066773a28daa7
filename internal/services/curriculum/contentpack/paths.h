// The small rules of the site content pack: the folders an operator types in, the ID lists of an
// export request, file names inside a pack, time stamps and subject filters, and the opening of
// the files a pack names, which never leaves the pack's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::contentpack {

// A refusal with the Chinese text the operator reads.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kErrPathEmpty[] = "路径不能为空";
inline constexpr char kErrPathNotAbsolute[] =
    "请使用绝对路径（例如 Windows: D:\\orvella-content\\pack1）";
inline constexpr char kErrPathIllegal[] = "路径非法";
inline constexpr char kErrPathNoVolume[] = "Windows 路径需包含盘符";
inline constexpr char kErrPathMissing[] = "路径不存在: ";
inline constexpr char kErrPathNotDir[] = "路径不是目录";

// The lexical part of the folder rules, for a path written by the rules of Windows (a drive
// letter or a share, "\" or "/" separators) or of this host (absolute paths begin with "/"):
// trimmed, cleaned (repeated separators collapse, "." goes, ".." cancels the element before it),
// absolute, without two dots in a row anywhere, and, by the Windows rules, with a volume name.
// Returns the cleaned path; throws PathError with the first failing rule's text.
std::string CleanAbsDirWindows(std::string_view path);
std::string CleanAbsDirPosix(std::string_view path);

// The folder rules of this host: the lexical rules above (a Windows form is not absolute here),
// then with `must_exist` the folder must exist ("路径不存在: " and the system's text, "路径不是
// 目录"). Returns the cleaned path.
std::string ValidateAbsDir(std::string_view path, bool must_exist);

// An ID list of an export request: a JSON array of integers, or a string of IDs. Distinct IDs
// above 0 in first-seen order; empty for nothing or null. Throws std::invalid_argument
// "invalid id list array" (an array that is not one of integers) or "invalid id list" (neither
// an array nor a string).
std::vector<int64_t> ParseIDList(std::string_view raw_json);
// IDs separated by tabs, blanks, commas, semicolons and line feeds; pieces that are not decimal
// integers above 0 and repeats are dropped.
std::vector<int64_t> ParseIDListString(std::string_view text);

// A file-name part for a record: the trimmed name with ASCII letters, digits, "-" and "_" kept,
// blank, ".", "(", ")", "（" and "）" as "_", other ASCII dropped, other characters kept; "_"
// trimmed from both ends ("item" when nothing is left), at most 40 characters; then "_" and the
// ID.
std::string SafeFilePart(std::string_view name, int64_t id);
// The present time in the server's local zone, RFC 3339 with whole seconds. (The subject filter
// of a pack is subjects::NormalizeSubjectFilter.)
std::string NowISO();

// ---- Files named by a pack

// A path inside a folder, written with "/" (or "\") separators, cleaned lexically: repeated
// separators and "." go, ".." cancels the element before it. None when it would lead out of the
// folder (a ".." too many). "" is the folder itself.
std::optional<std::string> CleanInside(std::string_view rel);
// Joins two cleaned relative paths ("" is the folder itself).
std::string JoinRel(const std::string& a, const std::string& b);
// The folder part of a cleaned relative path ("" for a file at the top).
std::string DirRel(const std::string& rel);

// A file opened inside a folder: every element of its relative path is opened in turn without
// following symbolic links, so nothing outside the folder is ever read.
class InsideFile {
 public:
  InsideFile() = default;
  ~InsideFile();
  InsideFile(InsideFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  InsideFile& operator=(InsideFile&& o) noexcept;
  InsideFile(const InsideFile&) = delete;
  InsideFile& operator=(const InsideFile&) = delete;

  int fd() const { return fd_; }
  int64_t size() const { return size_; }
  // A path that names this open file itself (for calls that take a path).
  std::string ProcPath() const;
  // Reads the whole file (small documents only).
  std::string ReadAll() const;

 private:
  friend InsideFile OpenInside(const std::filesystem::path&, std::string_view, bool);
  int fd_ = -1;
  int64_t size_ = 0;
};

// Opens `rel` (cleaned by CleanInside) under `root`. A path that leads out of the folder, passes
// a symbolic link or does not exist throws std::runtime_error "open <root>/<rel>: no such file
// or directory" (the system's text for other failures); with `dir` it must be a folder, else a
// regular file.
InsideFile OpenInside(const std::filesystem::path& root, std::string_view rel, bool dir = false);
// Whether OpenInside would open it.
bool ExistsInside(const std::filesystem::path& root, std::string_view rel, bool dir = false);

}  // namespace orvella::contentpack
