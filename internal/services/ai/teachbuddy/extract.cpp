/*
 * Turns a document's bytes into trimmed, storable text. ParseFile picks a reader from the name's
 * ending and creates one Budget, which the archive and PDF readers draw down as content expands.
 * The office readers fetch members through Members and cut the text runs out with regular
 * expressions in JoinMatches, without building an XML tree; the PDF reader goes page by page.
 * Refusals leave as ExtractError, and the text is cleaned and trimmed once more before an empty
 * result is refused.
 */
#include "internal/services/ai/teachbuddy/extract.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <re2/re2.h>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/zip/reader.h"

namespace orvella::teachbuddy {
namespace {

// Compiled on the first call and reused after. The tag may carry attributes, and the group stops
// at the next angle bracket, so a run holds no nested tag.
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
// The text element must follow the opening is element directly or after white space, so a number
// kept in a v element is not picked up.
const RE2& InlineString() {
  static const RE2 re(R"(<is>\s*<t[^>]*>([^<]*)</t>)");
  return re;
}

// Counts what a document expands to across its members or pages.
struct Budget {
  int64_t left = kMaxInflatedBytes;
  void Take(int64_t n) {
    // Using the bound up exactly is allowed: 64 MiB taken leaves 0 and passes, one byte more
    // leaves -1 and throws.
    left -= n;
    if (left < 0) throw ExtractError(kContentTooLarge);
  }
};

// The text with every invalid UTF-8 sequence and every NUL character removed: what a text
// column stores.
std::string StorableText(std::string_view s) {
  if (text::ValidUTF8(s) && s.find('\0') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const text::DecodedRune r = text::DecodeRune(s.substr(i));
    // A reported width of 0 counts as 1, so the loop moves on whatever the decoder returns.
    const size_t w = r.width > 0 ? r.width : 1;
    // An error rune of width 1 marks a bad byte and is dropped; one decoded from several bytes is
    // real text and stays.
    if (!(r.rune == text::kRuneError && w == 1) && r.rune != 0) out.append(s.substr(i, w));
    i += w;
  }
  return out;
}

// The first group of every match over the member's storable text, decoded and trimmed, empty
// ones dropped, one a line.
std::string JoinMatches(const RE2& re, std::string_view xml) {
  // Cleaned before matching because RE2 reads its input as UTF-8, and a bad byte inside a run
  // would stop the group from matching across it. The pieces below point into this string, so it
  // must outlive the loop.
  const std::string s = StorableText(xml);
  std::vector<std::string> out;
  re2::StringPiece in(s.data(), s.size());
  re2::StringPiece group;
  while (RE2::FindAndConsume(&in, re, &group)) {
    // Decoding comes before trimming, so an encoded line feed at the edge of a run is trimmed as
    // well.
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
  // The total is what earlier reads of the same document left over, not a fresh allowance.
  const zip::ReadLimits limits{
      .max_entries = 10000, .max_entry_bytes = kMaxMemberBytes, .max_total_bytes = budget.left};
  std::vector<zip::ReadEntry> out;
  try {
    out = zip::ReadEntries(data, limits, keep);
  } catch (const zip::InvalidArchive& e) {
    throw ExtractError(refusal + e.what());
  } catch (const zip::LimitExceeded&) {
    // XlsxText recognises this case by its exact text, so a limit must map to this constant
    // without a prefix.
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
        // The flag makes the first of several members with the same name win, so at most one entry
        // is read.
        if (found || name != member) return false;
        found = true;
        return true;
      },
      budget);
  if (got.empty()) throw ExtractError("压缩包中没有 " + member);
  return JoinMatches(re, got.front().data);
}

std::string PptxText(std::string_view data, Budget& budget) {
  std::string out;
  for (const auto& m : Members(
           data, "无法读取 PPT: ",
           [](const std::string& n) {
             return StartsWith(n, "ppt/slides/slide") && EndsWith(n, ".xml");
           },
           budget)) {
    // The separator is added before the slide is known to have text, so an empty slide in the
    // middle leaves a blank line.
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
    // The class is the same for all refusals, so the message decides. A missing member falls
    // through to the sheets; a broken archive does too, and the read below then refuses it with
    // the Excel prefix.
    if (std::string_view(e.what()) == kContentTooLarge) throw;
    out.clear();  // no shared strings: the sheets' inline strings alone
  }
  for (const auto& m : Members(
           data, "无法读取 Excel: ",
           [](const std::string& n) { return StartsWith(n, "xl/worksheets/sheet"); }, budget)) {
    const std::string t = JoinMatches(InlineString(), m.data);
    // With no shared strings this leaves a leading line feed, which ParseFile trims.
    if (!t.empty()) out += "\n" + t;
  }
  return out;
}

// Poppler reports what it makes of a damaged file on standard error, whose lines are the
// server's log; its messages go to the log at debug level instead.
void RoutePopplerMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          log::Debug("pdf reader message", {{"message", message}});
        },
        nullptr);
  });
}

// The text of every page in reading order, one page after another; a file Poppler cannot open
// (or only with a password) has none.
std::string PdfText(std::string_view data, Budget& budget) {
  RoutePopplerMessages();
  std::string out;
  // Poppler takes the length as an int. Larger data skips the reading and ends in the refusal for
  // a PDF without text.
  if (data.size() <= static_cast<size_t>(INT_MAX)) {
    // The document reads the bytes in place; they outlive it.
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (doc && !doc->is_locked()) {
      for (int i = 0; i < doc->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // Charged page by page, so a long document stops at the page that crosses the bound.
        budget.Take(static_cast<int64_t>(utf8.size()));
        if (!out.empty()) out += '\n';
        out.append(utf8.data(), utf8.size());
      }
    }
  }
  // Cleaned here as well, so a PDF left with nothing gets its own sentence instead of kNoText.
  out = text::TrimSpace(StorableText(out));
  if (out.empty()) throw ExtractError("PDF 中没有可提取的文本，请换一份可选中文字的 PDF");
  return out;
}

}  // namespace

std::string FormatOf(std::string_view file_name) {
  const std::string n = text::ToLower(file_name);
  for (const char* f : {"docx", "pptx", "xlsx", "pdf", "md", "txt"}) {
    if (EndsWith(n, std::string(".") + f)) return f;
  }
  return "";
}

std::string DecodeXML(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> refs[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#10;", "\n"}};
  std::string out;
  out.reserve(s.size());
  // One pass that never rescans its output: "&amp;lt;" becomes "&lt;" and not "<". A reference
  // outside the table, such as "&apos;", is copied as it stands.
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

Extracted ParseFile(std::string_view file_name, std::string_view data, std::string* format) {
  const std::string f = FormatOf(file_name);
  // Set before anything can be refused, so a caller that catches the error still learns the
  // format; an unknown ending leaves it empty.
  if (format != nullptr) *format = f;
  if (f.empty()) throw ExtractError(kUnsupportedFormat);
  Budget budget;
  std::string t;
  if (f == "md" || f == "txt") {
    t = std::string(data);
  } else if (f == "docx") {
    t = XMLTextFromZip(data, "word/document.xml", DocxRun(), budget);
  } else if (f == "pptx") {
    t = PptxText(data, budget);
  } else if (f == "xlsx") {
    t = XlsxText(data, budget);
  } else {
    t = PdfText(data, budget);
  }
  t = text::TrimSpace(StorableText(t));
  if (t.empty()) throw ExtractError(kNoText);
  return {std::move(t), f};
}

}  // namespace orvella::teachbuddy
