/*
 * Turns loosely typed text into strict values and opens files by relative path beneath a folder.
 * Folder paths are trimmed, split into elements, rebuilt and only then checked, and ValidateAbsDir
 * may add a look at the disk. ID lists are parsed as JSON first, and a JSON string is passed on to
 * the separator-based parser. OpenInside runs its path through CleanInside, walks the result one
 * descriptor at a time and hands the last descriptor to an InsideFile, which closes it. A surplus
 * ".." is dropped in an absolute folder path but refused in a path inside a folder.
 */
#include "internal/services/curriculum/contentpack/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "pkg/text/text.h"

namespace orvella::contentpack {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Cleans the elements after a root: repeated separators and "." go, ".." cancels the element
// before it (and, at the root, is dropped).
std::string CleanElements(std::string_view rest, char sep) {
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound is inclusive so that an empty rest or a trailing separator gives one last empty
  // part, which is skipped; i then becomes size + 1 and the loop ends.
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    const std::string_view part = rest.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  return out;
}

// Runs on the cleaned path, where ".." elements are already resolved, so what it refuses is two
// dots within a name, such as "pack..old".
void CheckDots(const std::string& cleaned) {
  if (cleaned.find("..") != std::string::npos) throw PathError(kErrPathIllegal);
}

}  // namespace

std::string CleanAbsDirWindows(std::string_view raw) {
  const std::string path = text::TrimSpace(raw);
  if (path.empty()) throw PathError(kErrPathEmpty);
  std::string volume;
  std::string_view rest = path;
  // The letter test is spelled out for ASCII, so the result doesn't depend on the locale.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  bool rooted = false;
  if (drive) {
    volume = path.substr(0, 2);
    rest = std::string_view(path).substr(2);
    // "D:\x" is rooted, while "D:x" keeps its volume but stays unrooted and is refused further
    // down.
    rooted = !rest.empty() && IsSep(rest.front());
  } else if (path.size() > 2 && IsSep(path[0]) && IsSep(path[1]) && !IsSep(path[2])) {
    // A share: \\server\share, the share's root.
    size_t server_end = 2;
    while (server_end < path.size() && !IsSep(path[server_end])) ++server_end;
    size_t share_end = server_end + 1;
    while (share_end < path.size() && !IsSep(path[share_end])) ++share_end;
    // Both names must be non-empty. For "\\nas\share\p1" server_end is 5 and share_end is 11, so
    // the volume is "\\nas\share" and the rest "\p1". A lone "\\nas" leaves rooted false and is
    // reported as not absolute.
    if (server_end < path.size() && share_end > server_end + 1) {
      volume = "\\\\" + path.substr(2, server_end - 2) + "\\" +
               path.substr(server_end + 1, share_end - server_end - 1);
      rest = std::string_view(path).substr(share_end);
      rooted = true;
    }
  } else {
    rooted = IsSep(path.front());
  }
  std::string cleaned = volume;
  if (rooted) cleaned += '\\';
  cleaned += CleanElements(rest, '\\');
  // "D:x" and "x" are relative; "\x" is rooted but names no volume (refused below).
  if (!rooted) throw PathError(kErrPathNotAbsolute);
  // The order of the checks decides which text is shown when several rules fail: relative first,
  // then the dots, then the missing volume.
  CheckDots(cleaned);
  if (volume.empty()) throw PathError(kErrPathNoVolume);
  return cleaned;
}

std::string CleanAbsDirPosix(std::string_view raw) {
  const std::string path = text::TrimSpace(raw);
  if (path.empty()) throw PathError(kErrPathEmpty);
  if (path.front() != '/') throw PathError(kErrPathNotAbsolute);
  std::string cleaned = "/";
  std::string elements;
  {
    // Only "/" separates here; a backslash is part of a name.
    std::vector<std::string> parts;
    size_t i = 0;
    // Same inclusive walk as in CleanElements. "//srv///p" gives the parts "srv" and "p", and "/"
    // gives none, which leaves the bare root.
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      const std::string part = path.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    for (size_t k = 0; k < parts.size(); ++k) elements += (k > 0 ? "/" : "") + parts[k];
  }
  cleaned += elements;
  CheckDots(cleaned);
  return cleaned;
}

std::string ValidateAbsDir(std::string_view path, bool must_exist) {
  const std::string cleaned = CleanAbsDirPosix(path);
  // Without must_exist the disk is never touched, so a folder that is yet to be created passes.
  if (!must_exist) return cleaned;
  struct stat st {};
  // stat follows symbolic links, so a link that leads to a folder is accepted here, unlike the
  // elements walked by OpenInside.
  if (::stat(cleaned.c_str(), &st) != 0) {
    throw PathError(std::string(kErrPathMissing) +
                    std::error_code(errno, std::generic_category()).message());
  }
  if (!S_ISDIR(st.st_mode)) throw PathError(kErrPathNotDir);
  return cleaned;
}

std::vector<int64_t> ParseIDList(std::string_view raw_json) {
  const std::string raw = text::TrimSpace(raw_json);
  if (raw.empty() || raw == "null") return {};
  if (raw.front() == '[') {
    std::vector<int64_t> out;
    std::set<int64_t> seen;
    try {
      const nlohmann::json arr = nlohmann::json::parse(raw);
      for (const nlohmann::json& v : arr) {
        // This exception isn't a JSON one, so it passes the catch below unchanged; parse errors
        // are turned into the same text there.
        if (!v.is_number_integer()) throw std::invalid_argument("invalid id list array");
        const int64_t id = v.get<int64_t>();
        // The sign test comes first, so values of 0 or less never reach the set. [3, 1, 3, 0, -2,
        // 7] gives 3, 1, 7.
        if (id > 0 && seen.insert(id).second) out.push_back(id);
      }
    } catch (const nlohmann::json::exception&) {
      throw std::invalid_argument("invalid id list array");
    }
    return out;
  }
  try {
    const nlohmann::json v = nlohmann::json::parse(raw);
    if (!v.is_string()) throw std::invalid_argument("invalid id list");
    // The string is taken after JSON decoding, so an escaped "\n" has become a real line feed and
    // separates IDs.
    return ParseIDListString(v.get<std::string>());
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument("invalid id list");
  }
}

std::vector<int64_t> ParseIDListString(std::string_view text) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\t ,;\n", i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view piece = text.substr(i, j - i);
    // Starts false for the empty piece between two adjacent separators. Signs and decimal points
    // aren't digits, so "-1" and "4.5" are dropped whole instead of being read in part.
    bool digits = !piece.empty();
    for (char c : piece) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      // Digits alone don't guarantee a value: a piece for which ParseInt64 returns none is skipped
      // like any other bad piece.
      const std::optional<int64_t> id = text::ParseInt64(piece);
      if (id && *id > 0 && seen.insert(*id).second) out.push_back(*id);
    }
    i = j + 1;
  }
  return out;
}

// Slashes and backslashes are dropped and dots become "_", so the result can't add a folder level
// or form "..". The ID at the end keeps records with the same name apart.
std::string SafeFilePart(std::string_view name, int64_t id) {
  const std::string trimmed = text::TrimSpace(name);
  std::string mapped;
  for (size_t i = 0; i < trimmed.size();) {
    // Must be unsigned: where char is signed, the bytes of a multi-byte character would be
    // negative and pass the ASCII test below.
    const unsigned char c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_') {
        mapped += static_cast<char>(c);
      } else if (c == ' ' || c == '.' || c == '(' || c == ')') {
        mapped += '_';
      }
      ++i;
      continue;
    }
    // The lead byte of a UTF-8 character gives its length, so the full-width brackets can be
    // compared as whole characters. A stray continuation byte counts as one and is copied.
    size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    // A character cut short at the end of the name takes just the bytes that are left.
    if (i + len > trimmed.size()) len = trimmed.size() - i;
    const std::string_view ch = std::string_view(trimmed).substr(i, len);
    mapped += (ch == "（" || ch == "）") ? std::string("_") : std::string(ch);
    i += len;
  }
  // Only the ends are trimmed; runs inside stay, so "Cell (onion) ver.2" becomes
  // "Cell__onion__ver_2".
  size_t b = 0, e = mapped.size();
  while (b < e && mapped[b] == '_') ++b;
  while (e > b && mapped[e - 1] == '_') --e;
  std::string core = mapped.substr(b, e - b);
  if (core.empty()) core = "item";
  // The limit applies before the ID is added, so a long name can never cut off the ID.
  core = text::TruncateRunes(core, 40);
  return core + "_" + std::to_string(id);
}

std::string NowISO() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The reentrant form fills our own struct rather than a shared one; only its offset from UTC, in
  // seconds, is used.
  localtime_r(&t, &local);
  return text::FormatRFC3339(now, static_cast<int>(local.tm_gmtoff));
}

std::optional<std::string> CleanInside(std::string_view rel) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = i;
    while (j < rel.size() && !IsSep(rel[j])) ++j;
    const std::string_view part = rel.substr(i, j - i);
    if (part == "..") {
      // Checked at each step, not on the final result: "a/../../x" is refused at its second "..",
      // when nothing is left to cancel.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) out += (k > 0 ? "/" : "") + parts[k];
  return out;
}

std::string JoinRel(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "/" + b;
}

std::string DirRel(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

InsideFile::~InsideFile() {
  if (fd_ >= 0) ::close(fd_);
}

InsideFile& InsideFile::operator=(InsideFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed before it is overwritten, or it would leak. The source
    // is then set to -1 so that its destructor doesn't close the one taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    o.fd_ = -1;
  }
  return *this;
}

// Usable only while this object keeps the descriptor open, since the number may be reused after
// that.
std::string InsideFile::ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string InsideFile::ReadAll() const {
  std::string out;
  char buf[65536];
  off_t off = 0;
  while (true) {
    // pread takes an explicit offset and leaves the file position alone, so repeated calls each
    // start at the beginning. Reading goes on to end of file and doesn't rely on size_.
    const ssize_t n = ::pread(fd_, buf, sizeof buf, off);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return out;
}

InsideFile OpenInside(const std::filesystem::path& root, std::string_view rel, bool dir) {
  const std::string shown = root.string() + "/" + std::string(rel);
  auto missing = [&shown]() {
    return std::runtime_error("open " + shown + ": no such file or directory");
  };
  const std::optional<std::string> clean = CleanInside(rel);
  if (!clean) throw missing();
  // Opened without O_NOFOLLOW, so the root itself may be a link; the rule against links begins
  // below it.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw missing();
  std::vector<std::string> parts;
  // An empty cleaned path adds no parts, and the root's own descriptor goes on to the type check.
  for (size_t i = 0; i <= clean->size() && !clean->empty();) {
    size_t j = clean->find('/', i);
    if (j == std::string::npos) j = clean->size();
    parts.push_back(clean->substr(i, j - i));
    i = j + 1;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | ((last && !dir) ? 0 : O_DIRECTORY);
    // Each name is looked up relative to the folder already open, so renaming a parent during the
    // walk can't redirect it.
    const int next = ::openat(fd, parts[k].c_str(), flags);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      // A symbolic link fails with ELOOP, or with ENOTDIR where a folder is required, so it reads
      // the same as a missing file.
      if (err == ENOENT || err == ELOOP || err == ENOTDIR) throw missing();
      throw std::runtime_error("open " + shown + ": " + std::strerror(err));
    }
    fd = next;
  }
  struct stat st {};
  // Checks the object actually opened, not its path, which might name something else by now.
  if (::fstat(fd, &st) != 0 || (dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
    ::close(fd);
    throw missing();
  }
  InsideFile f;
  f.fd_ = fd;
  f.size_ = static_cast<int64_t>(st.st_size);
  return f;
}

bool ExistsInside(const std::filesystem::path& root, std::string_view rel, bool dir) {
  try {
    // The returned temporary is destroyed at once and closes its descriptor. Any failure, a
    // permission error included, counts as not existing.
    OpenInside(root, rel, dir);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvella::contentpack
