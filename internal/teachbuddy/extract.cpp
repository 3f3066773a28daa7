/*
 * Turns an uploaded document's bytes into plain text. ParseFile picks a reader by the file name;
 * the Office readers unpack archive members and collect text runs with regular expressions, while
 * the PDF reader scans for string literals in the raw bytes and then inside each stream. One
 * Budget per ParseFile call is handed down to these readers, so separate members and streams count
 * towards a single limit. Failures of reading surface as ExtractError.
 */
#include "internal/teachbuddy/extract.h"

#include <re2/re2.h>
#include <zlib.h>

#include <functional>
#include <vector>

#include "pkg/text/text.h"
#include "platform/zip/reader.h"

namespace orvella::teachbuddy {
namespace {

RE2::Options Latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

// A PDF string literal, over UTF-8 text or, for other bytes, byte by byte.
const RE2& ParenUTF8() {
  // Needs at least two characters or escape pairs between the parentheses, so (a) does not match,
  // and an escaped \) does not end the literal.
  static const RE2 re(R"((\((?:\\.|[^\\)]){2,}\)))");
  return re;
}
const RE2& ParenBytes() {
  static const RE2 re(R"((\((?:\\.|[^\\)]){2,}\)))", Latin1());
  return re;
}
const RE2& Tag() {
  static const RE2 re("<[^>]+>");
  return re;
}
const RE2& DocxRun() {
  static const RE2 re("<w:t[^>]*>([^<]*)</w:t>");
  return re;
}
const RE2& PptxRun() {
  static const RE2 re("<a:t[^>]*>([^<]*)</a:t>");
  return re;
}
const RE2& SharedString() {
  static const RE2 re("<t[^>]*>([^<]*)</t>");
  return re;
}
const RE2& InlineString() {
  static const RE2 re(R"(<is>\s*<t[^>]*>([^<]*)</t>)");
  return re;
}
const RE2& PdfStream() {
  // The lazy group ends at the first line break followed by endstream; (?s) lets it run across
  // line breaks inside binary data.
  static const RE2 re(R"((?s)stream\r?\n(.*?)\r?\nendstream)", Latin1());
  return re;
}

// Counts what a document expands to across its members or streams.
struct Budget {
  int64_t left = kMaxInflatedBytes;
  void Take(int64_t n) {
    left -= n;
    if (left < 0) throw ExtractError(kContentTooLarge);
  }
};

// The first group of every match, decoded and trimmed, empty ones dropped, one a line.
std::string JoinMatches(const RE2& re, std::string_view s) {
  std::vector<std::string> out;
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece group;
  // Each match moves the view forward, and group points into s. Decoding comes before trimming, so
  // a run holding just &#10; becomes a line break and is dropped.
  while (RE2::FindAndConsume(&in, re, &group)) {
    std::string t = text::TrimSpace(DecodeXML(std::string_view(group.data(), group.size())));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return text::Join(out, "\n");
}

bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The kept members, read whole within the bounds; an oversized document is ExtractError.
std::vector<zip::ReadEntry> Members(std::string_view data, const std::string& refusal,
                                    const std::function<bool(const std::string&)>& keep,
                                    Budget& budget) {
  // The total bound is what earlier calls left over: after 20 MiB of shared strings, a workbook's
  // sheets may take 44 MiB.
  const zip::ReadLimits limits{.max_entries = 10000,
                               .max_entry_bytes = kMaxMemberBytes,
                               .max_total_bytes = budget.left};
  std::vector<zip::ReadEntry> out;
  try {
    out = zip::ReadEntries(data, limits, keep);
  } catch (const zip::InvalidArchive& e) {
    throw ExtractError(refusal + e.what());
  } catch (const zip::LimitExceeded&) {
    throw ExtractError(kContentTooLarge);
  } catch (const std::runtime_error& e) {
    throw ExtractError(e.what());
  }
  for (const auto& m : out) budget.Take(static_cast<int64_t>(m.data.size()));
  return out;
}

std::string XMLTextFromZip(std::string_view data, const std::string& member, const RE2& re,
                           Budget& budget) {
  bool found = false;
  std::vector<zip::ReadEntry> got = Members(
      data, "无法读取压缩包: ",
      [&](const std::string& name) {
        // Once a member has matched, later ones of the same name are passed over.
        if (found || name != member) return false;
        found = true;
        return true;
      },
      budget);
  if (got.empty()) throw ExtractError("压缩包中没有 " + member);
  return JoinMatches(re, got.front().data);
}

// Slides come in archive order, not by number, and the name test leaves out ppt/slides/_rels/.
// Once there is earlier text, a slide without any still adds its separator, which shows as a blank
// line.
std::string PptxText(std::string_view data, Budget& budget) {
  std::string out;
  for (const auto& m : Members(
           data, "无法读取 PPT: ",
           [](const std::string& n) { return StartsWith(n, "ppt/slides/slide") && EndsWith(n, ".xml"); },
           budget)) {
    if (!out.empty()) out += "\n";
    out += JoinMatches(PptxRun(), m.data);
  }
  return out;
}

std::string XlsxText(std::string_view data, Budget& budget) {
  std::string out;
  try {
    out = XMLTextFromZip(data, "xl/sharedStrings.xml", SharedString(), budget);
  } catch (const ExtractError& e) {
    // Passing the size limit must end the whole parse. Other errors are dropped here: a workbook
    // may lack this member, and an unreadable archive fails again in the Members call below, with
    // the Excel prefix.
    if (std::string_view(e.what()) == kContentTooLarge) throw;
    out.clear();  // no shared strings: the sheets' inline strings alone
  }
  for (const auto& m :
       Members(data, "无法读取 Excel: ",
               [](const std::string& n) { return StartsWith(n, "xl/worksheets/sheet"); }, budget)) {
    const std::string t = JoinMatches(InlineString(), m.data);
    // Without shared strings this leaves a leading line break, which ParseFile trims.
    if (!t.empty()) out += "\n" + t;
  }
  return out;
}

// A Flate stream's text: its string literals, else its tags blanked out; "" when it does not
// inflate. At most kMaxStreamBytes of output are read.
std::string Inflate(std::string_view in, Budget& budget) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return "";
  // Releases zlib's state on every exit, including a throw from the budget.
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{zs};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[64 * 1024];
  while (static_cast<int64_t>(out.size()) < kMaxStreamBytes) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t n = sizeof buf - zs.avail_out;
    const size_t room = static_cast<size_t>(kMaxStreamBytes) - out.size();
    out.append(buf, std::min(n, room));
    if (rc == Z_STREAM_END) break;
    // This includes Z_BUF_ERROR, returned when no progress is possible. The output so far is
    // discarded, and PdfText scans the raw bytes instead.
    if (rc != Z_OK) return "";
    if (n == 0 && zs.avail_in == 0) break;
  }
  // Charged before looking for text, so a stream of blanks counts too.
  budget.Take(static_cast<int64_t>(out.size()));
  if (out.empty()) return "";
  std::string strings = JoinParenStrings(out);
  if (!strings.empty()) return strings;
  RE2::GlobalReplace(&out, Tag(), " ");
  return text::TrimSpace(out);
}

std::string PdfText(std::string_view data, Budget& budget) {
  // The whole file is scanned first, so a literal in an uncompressed stream is found here and
  // again in the loop, where inflating fails and the raw bytes are scanned.
  std::string out = JoinParenStrings(data);
  re2::StringPiece in(data.data(), data.size());
  re2::StringPiece body;
  while (RE2::FindAndConsume(&in, PdfStream(), &body)) {
    const std::string_view raw(body.data(), body.size());
    std::string t = Inflate(raw, budget);
    if (t.empty()) t = JoinParenStrings(raw);
    if (!t.empty()) out += "\n" + t;
  }
  out = text::TrimSpace(out);
  if (out.empty()) throw ExtractError("PDF 中没有可提取的文本，请换一份可选中文字的 PDF");
  return out;
}

// The bytes with every invalid UTF-8 sequence removed.
std::string DropInvalidUTF8(std::string_view s) {
  if (text::ValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const text::DecodedRune r = text::DecodeRune(s.substr(i));
    const size_t w = r.width > 0 ? r.width : 1;
    // An undecodable byte shows as the error rune with width 1; a U+FFFD really present in the
    // text is three bytes wide and is kept.
    if (!(r.rune == text::kRuneError && w == 1)) out.append(s.substr(i, w));
    i += w;
  }
  return out;
}

bool IsTextRune(char32_t r) { return r == '\t' || r == '\n' || (r >= 0x20 && r <= 0x7E) || r > 0x7F; }

}  // namespace

std::string FormatOf(std::string_view file_name) {
  const std::string n = text::ToLower(file_name);
  for (const char* f : {"docx", "pptx", "xlsx", "pdf", "md", "txt"}) {
    if (EndsWith(n, std::string(".") + f)) return f;
  }
  return "";
}

// Works in one pass without rereading its own output, so &amp;lt; becomes &lt; and not <.
// References outside the table, such as &apos;, stay as written.
std::string DecodeXML(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> refs[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#10;", "\n"}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& [from, to] : refs) {
        if (s.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

std::string JoinParenStrings(std::string_view s) {
  const RE2& re = text::ValidUTF8(s) ? ParenUTF8() : ParenBytes();
  std::vector<std::string> kept;
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece m;
  while (RE2::FindAndConsume(&in, re, &m)) {
    std::string t(m.data() + 1, m.size() - 2);
    std::string u;
    for (size_t i = 0; i < t.size(); ++i) {
      // Resolves \n, \( and \); a backslash before another character is kept.
      if (t[i] == '\\' && i + 1 < t.size()) {
        const char n = t[i + 1];
        if (n == 'n') { u += '\n'; ++i; continue; }
        if (n == '(' || n == ')') { u += n; ++i; continue; }
      }
      u += t[i];
    }
    u = text::TrimSpace(u);
    // The size is in bytes after trimming: "( x )" shrinks to x and is dropped.
    if (u.size() < 2) continue;
    size_t chars = 0, good = 0;
    for (size_t i = 0; i < u.size();) {
      const text::DecodedRune r = text::DecodeRune(std::string_view(u).substr(i));
      ++chars;
      if (IsTextRune(r.rune)) ++good;
      i += r.width > 0 ? r.width : 1;
    }
    // At least half the characters must be text: three control characters and a z give 1 of 4, and
    // 1 * 2 < 4 drops the string.
    if (good * 2 >= chars) kept.push_back(std::move(u));
  }
  return text::Join(kept, "\n");
}

Extracted ParseFile(std::string_view file_name, std::string_view data, std::string* format) {
  const std::string f = FormatOf(file_name);
  // Written before anything is thrown, so the caller learns the recognised format even when
  // parsing fails.
  if (format != nullptr) *format = f;
  if (f.empty()) throw ExtractError(kUnsupportedFormat);
  Budget budget;
  std::string t;
  if (f == "md" || f == "txt") {
    t = DropInvalidUTF8(data);
  } else if (f == "docx") {
    t = XMLTextFromZip(data, "word/document.xml", DocxRun(), budget);
  } else if (f == "pptx") {
    t = PptxText(data, budget);
  } else if (f == "xlsx") {
    t = XlsxText(data, budget);
  } else {
    t = PdfText(data, budget);
  }
  t = text::TrimSpace(t);
  if (t.empty()) throw ExtractError(kNoText);
  return {std::move(t), f};
}

}  // namespace orvella::teachbuddy
