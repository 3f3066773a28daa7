/*
 * Has a language model rewrite a document into slices, with the rule-based slices as fallback.
 * Structure cuts the text with SplitWindows, sends a prompt for each window and reads the reply
 * with ParseStructureJSON. The helpers throw on a malformed reply, and Structure catches that per
 * window, so one bad reply costs that window alone. Codes are given at the end, over the gathered
 * list.
 */
#include "internal/services/ai/teachbuddy/structure.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "pkg/text/json_kind.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::teachbuddy {
namespace {

using json = nlohmann::json;

// A missing or null field reads as empty so that the caller can try another key; any other type
// but a string throws and rejects the whole reply.
std::string TextField(const json& row, std::string_view key) {
  const json* v = text::MemberFold(row, key);
  if (v == nullptr || v->is_null()) return "";
  if (!v->is_string()) throw std::runtime_error("slice field " + std::string(key) + " is not text");
  return text::TrimSpace(v->get<std::string>());
}

const json* Rows(const json& env, std::string_view key) {
  const json* v = text::MemberFold(env, key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return v;
}

}  // namespace

std::vector<std::string> SplitWindows(std::string_view s, int window) {
  // Windows are counted in code points, so a cut never splits a multi-byte character.
  const std::u32string r = text::ToRunes(text::TrimSpace(s));
  if (r.empty()) return {};
  if (r.size() <= size_t(window)) return {text::FromRunes(r)};
  std::vector<std::string> out;
  size_t start = 0;
  while (start < r.size()) {
    size_t end = std::min(r.size(), start + size_t(window));
    if (end < r.size()) {
      const size_t len = end - start;
      // Looks backwards for a line feed within the last third and cuts just after it. A full
      // window of 7000 searches from 7000 down to 4667; if none is found there, the cut stays at
      // 7000.
      for (size_t i = len; i > (2 * len) / 3; --i) {
        if (r[start + i - 1] == U'\n') {
          end = start + i;
          break;
        }
      }
    }
    std::string w =
        text::TrimSpace(text::FromRunes(std::u32string_view(r).substr(start, end - start)));
    if (!w.empty()) out.push_back(std::move(w));
    if (end >= r.size()) break;
    // Steps back 200 characters to overlap. This advances because a window of 7000 covers at least
    // 4667, so start gains at least 4467; a window size near the overlap would not give that
    // guarantee.
    start = end > size_t(kWindowOverlap) ? end - kWindowOverlap : 0;
  }
  return out;
}

std::string BuildStructurePrompt(std::string_view window, int number, int count) {
  std::string p =
      "你是实验教学知识库加工助手。请阅读下列文档正文，提取可复用的结构化知识点切片。\n"
      "要求：\n"
      "1. 事实与要点必须来自原文，禁止编造原文没有的实验结论、数据或步骤。\n"
      "2. content "
      "必须用自己的话改写（同义转述/"
      "换说法），不要大段照抄原文；可压缩罗列、改写句式，保留关键术语与结论含义。\n"
      "3. "
      "按语义切分（情境、目的、原理、器材、步骤、现象、注意事项、结论、测评、课后任务等），不必拘泥"
      "固定模板。\n"
      "4. 每条切片完整、可独立检索；中文；content 建议 40～200 字。\n"
      R"(5. 只输出 JSON：{"slices":[{"title":"小节标题","content":"改写后的切片正文","location":"位置说明"}]})"
      "\n"
      "6. slices 数量建议 3～20；content "
      "不可为空，且不得与原文逐字相同（专有名词、反应式、数据除外）。\n";
  if (count > 1) {
    p += "7. 这是长文档的第 " + std::to_string(number) + "/" + std::to_string(count) +
         " 段，只处理本段内容。\n";
  }
  p += "\n文档正文：\n";
  p += window;
  return p;
}

std::vector<SliceDraft> ParseStructureJSON(std::string_view reply) {
  const std::string t = text::TrimSpace(reply);
  const std::string_view body = text::JSONObjectSpan(t);
  // Parsing without exceptions yields a discarded value on bad input, which the next line turns
  // into the error callers expect.
  const json env = json::parse(body, nullptr, false);
  if (env.is_discarded() || !env.is_object()) throw std::runtime_error("reply is not an object");
  const json* rows = Rows(env, "slices");
  // An empty "slices" list also falls back to "items", not just a missing one.
  if (rows == nullptr || rows->empty()) rows = Rows(env, "items");
  std::vector<SliceDraft> out;
  if (rows == nullptr) return out;
  for (const json& row : *rows) {
    if (!row.is_object()) throw std::runtime_error("slice is not an object");
    std::string content = TextField(row, "content");
    if (content.empty()) content = TextField(row, "text");
    if (content.empty()) content = TextField(row, "body");
    std::string title = TextField(row, "title");
    if (title.empty()) title = TextField(row, "label");
    const std::string location = TextField(row, "location");
    // Placed after all fields are read, so a title or location of the wrong type rejects the reply
    // even in a row without content.
    if (content.empty()) continue;
    // The title is put in front unless the content already opens with it, bare or in brackets.
    if (!title.empty() && !content.starts_with("【" + title + "】") &&
        !content.starts_with(title)) {
      content = "【" + title + "】\n" + content;
    }
    // Measured after the title is added; the ellipsis comes on top, so a cut slice has 1201
    // characters.
    if (text::RuneCount(content) > size_t(kModelSliceMaxChars)) {
      content = text::TruncateRunes(content, kModelSliceMaxChars) + "…";
    }
    out.push_back({.code = "",
                   .content = std::move(content),
                   .location = !location.empty() ? location
                               : !title.empty()  ? title
                                                 : "知识点"});
  }
  return out;
}

Structured Structure(int64_t document_id, std::string_view text_in, const TextGenerator& generate) {
  // Made first so that each early return below has a complete result to give.
  Structured rule{Chunk(document_id, text_in), "rule"};
  if (!generate || text::TrimSpace(text_in).empty()) return rule;
  const std::vector<std::string> windows = SplitWindows(text_in, kWindowChars);
  std::vector<SliceDraft> gathered;
  for (size_t i = 0; i < windows.size() && gathered.size() < kMaxModelSlices; ++i) {
    try {
      const std::string reply = text::TrimSpace(
          generate(BuildStructurePrompt(windows[i], int(i) + 1, int(windows.size()))));
      if (reply.empty()) continue;
      // The reply is parsed in full before the first slice is moved over, so a reply that throws
      // adds nothing.
      for (SliceDraft& s : ParseStructureJSON(reply)) gathered.push_back(std::move(s));
    } catch (const std::exception& e) {
      // The window is passed over; the others (or the rule slices) stand.
      log::Info("teach buddy window skipped", {{"window", int(i) + 1}, {"error", e.what()}});
    }
  }
  if (gathered.empty()) return rule;
  if (gathered.size() > kMaxModelSlices) gathered.resize(kMaxModelSlices);
  for (size_t i = 0; i < gathered.size(); ++i)
    gathered[i].code = SliceCode(document_id, int(i) + 1);
  return {std::move(gathered), "llm"};
}

}  // namespace orvella::teachbuddy
