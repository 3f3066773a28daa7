#include "internal/services/ai/teachbuddy/chunk.h"

#include <re2/re2.h>

#include <cstdio>
#include <map>

#include "pkg/text/text.h"

namespace orvella::teachbuddy {
namespace {

const RE2& Noise() {
  static const RE2 re(R"(^[-*_]{3,}$|^>{1,3}\s*使用方法|^推荐格式：|^系统会按)");
  return re;
}
const RE2& Question() {
  static const RE2 re(R"(^(?:\*\*)?(?:问|Q|问题)[：:]\s*(.*)$)");
  return re;
}
const RE2& Answer() {
  static const RE2 re(R"(^(?:\*\*)?(?:答|A|答案)[：:]\s*(.*)$)");
  return re;
}
const RE2& MarkdownHeading() {
  static const RE2 re(R"(^#{1,6}\s+(\S.*)$)");
  return re;
}
const RE2& BoldLine() {
  static const RE2 re(R"(^\*\*(.+?)\*\*\s*$)");
  return re;
}
const RE2& ChapterHeading() {
  static const RE2 re(R"(^第[一二三四五六七八九十百零〇\d]+[章节部分篇]\s*[：:．.]?\s*(\S.*)?$)");
  return re;
}
const RE2& ChineseNumbered() {
  static const RE2 re(R"(^[一二三四五六七八九十百]+[、.．]\s*(\S.{0,40})$)");
  return re;
}
const RE2& ArabicNumbered() {
  static const RE2 re(R"(^\d{1,2}[\.、．]\s*(\S.{0,40})$)");
  return re;
}
// A paragraph break: a line feed, optional white space, a line feed.
const RE2& ParagraphBreak() {
  static const RE2 re(R"((\n\s*\n))");
  return re;
}

size_t Chars(std::string_view s) { return text::RuneCount(s); }

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct Walk {
  std::string body, block, title = kDefaultTitle;
  bool open = false;
  std::vector<TitledPart> pieces;

  void CloseBody() {
    std::string t = text::TrimSpace(body);
    body.clear();
    if (!t.empty()) pieces.push_back({title, std::move(t)});
  }
  void CloseBlock() {
    std::string t = text::TrimSpace(block);
    block.clear();
    if (!t.empty()) pieces.push_back({"问答", std::move(t)});
  }
  static void Append(std::string& buf, std::string_view line) {
    if (!buf.empty()) buf += "\n";
    buf += line;
  }

  void Line(const std::string& line) {
    std::string g;
    if (RE2::PartialMatch(line, Noise())) return;
    if (line.empty()) {
      if (open) {
        CloseBlock();
        open = false;
      } else {
        CloseBody();
      }
      return;
    }
    if (RE2::PartialMatch(line, Question(), &g)) {
      CloseBody();
      if (open) CloseBlock();
      block = "问：" + text::TrimSpace(g);
      open = true;
      return;
    }
    if (open) {
      if (RE2::PartialMatch(line, Answer(), &g)) {
        Append(block, "答：" + text::TrimSpace(g));
      } else {
        Append(block, line);
      }
      return;
    }
    if (std::optional<std::string> heading = DetectHeading(line)) {
      CloseBody();
      title = *heading;
      return;
    }
    Append(body, line);
    if (Chars(body) >= size_t(kSectionCloseChars)) CloseBody();
  }
};

}  // namespace

std::string SliceCode(int64_t document_id, int place) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "D%lld-S%02d", static_cast<long long>(document_id), place);
  return buf;
}

std::string CleanTitle(std::string_view raw) {
  std::string t = text::TrimSpace(raw);
  auto mark = [](char c) { return c == '#' || c == '*' || c == ' '; };
  size_t b = 0, e = t.size();
  while (b < e && mark(t[b])) ++b;
  while (e > b && mark(t[e - 1])) --e;
  t = t.substr(b, e - b);
  if (t.ends_with("：")) t.resize(t.size() - std::string_view("：").size());
  if (t.ends_with(":")) t.pop_back();
  if (t.empty()) return kDefaultTitle;
  if (Chars(t) > 40) t = text::TruncateRunes(t, 40) + "…";
  return t;
}

bool LooksLikeHeading(std::string_view title) {
  return !title.empty() && Chars(title) <= 36 && title.find("。") == std::string_view::npos &&
         title.find("；") == std::string_view::npos;
}

std::optional<std::string> DetectHeading(std::string_view line) {
  std::string g;
  const std::string l(line);
  if (RE2::PartialMatch(l, MarkdownHeading(), &g)) return CleanTitle(g);
  if (RE2::PartialMatch(l, BoldLine(), &g)) {
    std::string t = CleanTitle(g);
    if (LooksLikeHeading(t)) return t;
  }
  if (RE2::PartialMatch(l, ChapterHeading())) return CleanTitle(l);
  if (RE2::PartialMatch(l, ChineseNumbered())) {
    std::string t = CleanTitle(l);
    if (LooksLikeHeading(t)) return t;
  }
  if (RE2::PartialMatch(l, ArabicNumbered())) {
    std::string t = CleanTitle(l);
    if (Chars(t) <= 24 && LooksLikeHeading(t)) return t;
  }
  return std::nullopt;
}

std::vector<std::string> SplitBySize(std::string_view s, int limit) {
  std::u32string r = text::ToRunes(s);
  if (r.size() <= size_t(limit)) return {std::string(s)};
  std::vector<std::string> out;
  std::u32string_view left = r;
  while (!left.empty()) {
    size_t cut = std::min(left.size(), size_t(limit));
    if (cut < left.size()) {
      for (size_t p = cut; p > (2 * cut) / 3; --p) {
        const char32_t c = left[p - 1];
        if (c == U'\n' || c == U'。' || c == U'！' || c == U'？') {
          cut = p;
          break;
        }
      }
    }
    out.push_back(text::TrimSpace(text::FromRunes(left.substr(0, cut))));
    left.remove_prefix(cut);
  }
  return out;
}

std::vector<std::string> SplitOversized(std::string_view s, int limit) {
  const std::string t = text::TrimSpace(s);
  if (t.empty()) return {};
  if (Chars(t) <= size_t(limit)) return {t};
  std::vector<std::string> paragraphs;
  re2::StringPiece in(t);
  re2::StringPiece sep;
  const char* from = t.data();
  while (RE2::FindAndConsume(&in, ParagraphBreak(), &sep)) {
    paragraphs.emplace_back(from, sep.data() - from);
    from = sep.data() + sep.size();
  }
  paragraphs.emplace_back(from, t.data() + t.size() - from);
  std::vector<std::string> out;
  std::string gathered;
  auto emit = [&] {
    std::string g = text::TrimSpace(gathered);
    gathered.clear();
    if (!g.empty()) out.push_back(std::move(g));
  };
  for (const std::string& raw : paragraphs) {
    const std::string p = text::TrimSpace(raw);
    if (p.empty()) continue;
    if (!gathered.empty() && Chars(gathered) + Chars(p) > size_t(limit)) emit();
    if (Chars(p) > size_t(limit)) {
      emit();
      for (std::string& part : SplitBySize(p, limit)) out.push_back(std::move(part));
      continue;
    }
    if (!gathered.empty()) gathered += "\n\n";
    gathered += p;
  }
  emit();
  if (out.empty()) return SplitBySize(t, limit);
  return out;
}

std::vector<SliceDraft> MakeSlices(int64_t document_id, const std::vector<TitledPart>& parts) {
  std::map<std::string, int> total, seen;
  for (const TitledPart& p : parts) ++total[p.title];
  std::vector<SliceDraft> out;
  int place = 0;
  for (const TitledPart& p : parts) {
    ++place;
    const int nth = ++seen[p.title];
    SliceDraft d;
    d.code = SliceCode(document_id, place);
    d.location = total[p.title] == 1 ? p.title : p.title + "·第" + std::to_string(nth) + "段";
    const std::string bracket = "【" + p.title + "】";
    d.content = (!p.title.empty() && p.title != kDefaultTitle && !p.content.starts_with(bracket))
                    ? bracket + "\n" + p.content
                    : p.content;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<SliceDraft> Chunk(int64_t document_id, std::string_view raw) {
  std::string t = Replace(Replace(std::string(raw), "\r\n", "\n"), "\r", "\n");
  t = text::TrimSpace(t);
  if (t.empty()) return {};
  Walk w;
  for (const std::string& line : text::Split(t, "\n")) w.Line(text::TrimSpace(line));
  if (w.open) w.CloseBlock();
  w.CloseBody();
  if (w.pieces.empty()) w.pieces.push_back({kDefaultTitle, t});
  std::vector<TitledPart> parts;
  for (const TitledPart& p : w.pieces) {
    for (std::string& part : SplitOversized(p.content, kSliceMaxChars)) {
      parts.push_back({p.title, std::move(part)});
    }
  }
  return MakeSlices(document_id, parts);
}

}  // namespace orvella::teachbuddy
