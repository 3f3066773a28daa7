#include "pkg/subjects/subjects.h"

#include <array>
#include <utility>

#include "pkg/text/text.h"

namespace orvella::subjects {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;  // input -> code

// Each code maps to itself; the further inputs are the Chinese names and aliases.
constexpr std::array kSubjectCodes{
    Entry{"chinese", "chinese"},
    Entry{"语文", "chinese"},
    Entry{"math", "math"},
    Entry{"数学", "math"},
    Entry{"english", "english"},
    Entry{"英语", "english"},
    Entry{"russian", "russian"},
    Entry{"俄语", "russian"},
    Entry{"japanese", "japanese"},
    Entry{"日语", "japanese"},
    Entry{"physics", "physics"},
    Entry{"物理", "physics"},
    Entry{"chemistry", "chemistry"},
    Entry{"化学", "chemistry"},
    Entry{"biology", "biology"},
    Entry{"生物", "biology"},
    Entry{"生物学", "biology"},
    Entry{"physchem", "physchem"},
    Entry{"物化", "physchem"},
    Entry{"理化", "physchem"},
    Entry{"science", "science"},
    Entry{"科学", "science"},
    Entry{"politics", "politics"},
    Entry{"政治", "politics"},
    Entry{"道法", "politics"},
    Entry{"道德与法治", "politics"},
    Entry{"政治/道法", "politics"},
    Entry{"ideology", "ideology"},
    Entry{"思政", "ideology"},
    Entry{"思想政治", "ideology"},
    Entry{"history", "history"},
    Entry{"历史", "history"},
    Entry{"geography", "geography"},
    Entry{"地理", "geography"},
    Entry{"information_tech", "information_tech"},
    Entry{"信息技术", "information_tech"},
    Entry{"it", "it"},
    Entry{"信息科技", "it"},
    Entry{"general_tech", "general_tech"},
    Entry{"通用技术", "general_tech"},
    Entry{"pe", "pe"},
    Entry{"体育", "pe"},
    Entry{"体育与健康", "pe"},
    Entry{"arts", "arts"},
    Entry{"艺术", "arts"},
    Entry{"labor", "labor"},
    Entry{"劳动", "labor"},
    Entry{"comprehensive_practice", "comprehensive_practice"},
    Entry{"综实", "comprehensive_practice"},
    Entry{"综合实践活动", "comprehensive_practice"},
};

constexpr std::array kPracticalModes{std::string_view("practical"), std::string_view("实操"),
                                     std::string_view("纯实操"), std::string_view("video_only"),
                                     std::string_view("practical_video")};

constexpr std::array kComputerRooms{std::string_view("computer"), std::string_view("computer_room"),
                                    std::string_view("机房")};

std::string Fold(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

template <class List>
bool Contains(const List& list, std::string_view s) {
  for (std::string_view v : list) {
    if (v == s) return true;
  }
  return false;
}

}  // namespace

std::string NormalizeCode(std::string_view s) {
  std::string key = Fold(s);
  for (const auto& [input, code] : kSubjectCodes) {
    if (input == key) return std::string(code);
  }
  return key;
}

std::vector<std::string> AllowedPaperSubjects(std::string_view exam_subject) {
  std::string code = NormalizeCode(exam_subject);
  if (code.empty()) return {};
  if (code == "physchem") return {"physics", "chemistry"};
  return {std::move(code)};
}

bool PaperSubjectAllowed(std::string_view exam_subject, std::string_view paper_subject) {
  std::string paper = NormalizeCode(paper_subject);
  for (const std::string& code : AllowedPaperSubjects(exam_subject)) {
    if (code == paper) return true;
  }
  return false;
}

std::string NormalizeSubjectFilter(std::string_view s) {
  const std::string key = Fold(s);
  if (key.empty() || key == "all" || key == "全部") return "";
  static constexpr std::pair<std::string_view, std::string_view> kFilters[] = {
      {"physics", "physics"}, {"物理", "physics"},    {"chemistry", "chemistry"},
      {"化学", "chemistry"},  {"biology", "biology"}, {"生物", "biology"},
      {"science", "science"}, {"科学", "science"}};
  for (const auto& [input, code] : kFilters) {
    if (key == input) return std::string(code);
  }
  return text::TrimSpace(s);
}

std::string NormalizeRuntimeMode(std::string_view s) {
  std::string key = Fold(s);
  if (key == "computer") return "computer";
  if (Contains(kPracticalModes, key)) return "practical";
  return "experimental";
}

std::string NormalizeRoomType(std::string_view s) {
  return Contains(kComputerRooms, Fold(s)) ? "computer_room" : "lab";
}

}  // namespace orvella::subjects
