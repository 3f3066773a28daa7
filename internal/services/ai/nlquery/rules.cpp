/*
 * Routes a question by looking for fixed words in it: greetings and text without a statistics word
 * get a clarification, the intent is corrected, and questions an intent answers badly are flagged
 * for SQL. The predicates build on one another, from the word lists through QuestionIsOrgCount and
 * QuestionIsEntityList up to RemapIntentFromQuestion. Nothing is stored between calls. A mode
 * other than "upper" follows the school rules.
 */
#include "internal/services/ai/nlquery/rules.h"

#include <array>
#include <initializer_list>

#include "internal/services/ai/nlquery/schema.h"
#include "pkg/text/text.h"

namespace orvella::nlquery {
namespace {

// The declared length of these arrays must match their number of words: spare slots would be empty
// strings, and HasWord finds an empty string in any question. Words must be lower-case, as the
// question is.
constexpr std::array<std::string_view, 11> kChitchatPhrases = {
    "你好", "您好", "在吗", "谢谢", "多谢", "嗨", "hello", "hi", "早上好", "晚上好", "再见"};

constexpr std::array<std::string_view, 44> kStatsKeywords = {
    "课次",   "提交", "教学", "实验", "考试", "考务", "成绩", "分数", "及格", "平均分", "学期",
    "学科",   "年级", "班级", "教师", "老师", "学校", "概览", "汇总", "统计", "趋势",   "排名",
    "多少人", "多少", "几个", "共有", "一共", "查询", "分析", "对比", "阅卷", "组织",   "学院",
    "学生",   "人数", "同步", "分布", "明细", "考卷", "卷子", "名单", "列表", "有哪些", "列出"};

constexpr std::array<std::string_view, 6> kListWords = {"名单", "列表",     "有哪些",
                                                        "列出", "查询所有", "所有"};
constexpr std::array<std::string_view, 7> kEntityWords = {"学生", "老师", "教师",  "班级",
                                                          "考务", "考试", "教职工"};
constexpr std::array<std::string_view, 8> kCountWords = {"几个",   "多少",   "共有",   "一共",
                                                         "多少个", "多少名", "多少人", "数量"};
// "个班" catches "几个班", which doesn't contain "班级".
constexpr std::array<std::string_view, 7> kOrgWords = {"班级", "个班", "学生", "老师",
                                                       "教师", "学院", "学籍"};

// A template because the word lists are arrays of different lengths.
template <typename List>
bool HasAny(std::string_view n, const List& words) {
  for (std::string_view w : words) {
    if (HasWord(n, w)) return true;
  }
  return false;
}

bool Has(std::string_view n, std::string_view w) { return HasWord(n, w); }
bool AnyOf(std::string_view n, std::initializer_list<std::string_view> words) {
  return HasAnyWord(n, words);
}

bool IsUpper(std::string_view mode) { return mode == "upper"; }
bool IsSchool(std::string_view mode) { return !IsUpper(mode); }

}  // namespace

bool HasWord(std::string_view n, std::string_view w) { return n.find(w) != std::string_view::npos; }

bool HasAnyWord(std::string_view n, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (HasWord(n, w)) return true;
  }
  return false;
}

// Predicates normalise for themselves but also receive text that is already normalised, as when
// QuestionPrefersText2SQL passes n on, so a second pass must leave the text unchanged.
std::string NormalizeQuestion(std::string_view q) { return text::ToLower(text::TrimSpace(q)); }

bool HasStatsKeyword(std::string_view q) { return HasAny(NormalizeQuestion(q), kStatsKeywords); }

bool IsChitchat(std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  if (n.empty()) return true;
  const size_t runes = text::RuneCount(n);
  for (std::string_view phrase : kChitchatPhrases) {
    if (n == phrase) return true;
    // Lengths are in characters, not bytes. A greeting at the start wins over a keyword: "你好班级成绩"
    // has six characters, two plus four, and is chit-chat although it names classes and scores.
    if (n.starts_with(phrase) && runes <= text::RuneCount(phrase) + 4) return true;
  }
  // Up to three characters need a keyword to pass as a question: "天气好" is chit-chat, "学期" is not.
  if (runes < 4) return !HasAny(n, kStatsKeywords);
  return false;
}

bool QuestionIsEntityList(std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  return HasAny(n, kListWords) && HasAny(n, kEntityWords);
}

bool QuestionPrefersText2SQL(std::string_view mode, std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  if (QuestionIsEntityList(n)) return true;
  if (AnyOf(n, {"趋势", "每天", "按日"})) return true;
  // Daily wording prefers SQL in both modes, monthly wording in upper mode alone.
  return IsUpper(mode) && Has(n, "按月");
}

bool MentionsTeacher(std::string_view q) { return AnyOf(NormalizeQuestion(q), {"老师", "教师"}); }
bool MentionsSchool(std::string_view q) { return AnyOf(NormalizeQuestion(q), {"学校", "各校"}); }
// A bare "班" is not enough: "各班平均分" does not mention a class by this test.
bool MentionsClass(std::string_view q) { return AnyOf(NormalizeQuestion(q), {"班级", "个班"}); }
bool MentionsStudent(std::string_view q) { return AnyOf(NormalizeQuestion(q), {"学生", "学籍"}); }
bool MentionsGradeKeyword(std::string_view q) { return Has(NormalizeQuestion(q), "年级"); }

// Counts kinds, not words: "各校有多少班级" names schools and classes and reaches two, while "学校" and
// "各校" together still count as one.
bool MentionsOrgScale(std::string_view q) {
  return int(MentionsSchool(q)) + int(MentionsClass(q)) + int(MentionsStudent(q)) >= 2;
}

bool QuestionIsOrgCount(std::string_view q) {
  const std::string n = NormalizeQuestion(q);
  return HasAny(n, kCountWords) && HasAny(n, kOrgWords);
}

bool ShouldUseSchoolOrgScale(std::string_view mode, std::string_view q) {
  if (!IsSchool(mode) || !QuestionIsOrgCount(q)) return false;
  const std::string n = NormalizeQuestion(q);
  return MentionsClass(n) || MentionsStudent(n) || MentionsTeacher(n) || Has(n, "学院") ||
         Has(n, "学校");
}

// Unlike the school rule, this needs no count word: "各校班级情况" qualifies by naming schools and
// classes.
bool ShouldUseUpperOrgScale(std::string_view mode, std::string_view q) {
  return IsUpper(mode) && MentionsOrgScale(q);
}

// Counts and lists are excluded first, so this can't claim a question meant for the organisation
// scale or a name list. "各学院学生成绩" passes through "学生" and "学院"; "学生情况" fails for want of a class,
// organisation or college word.
bool ShouldUseSchoolOrgSummary(std::string_view mode, std::string_view q) {
  if (!IsSchool(mode) || QuestionIsOrgCount(q) || QuestionIsEntityList(q) || !MentionsStudent(q)) {
    return false;
  }
  const std::string n = NormalizeQuestion(q);
  return MentionsClass(n) || Has(n, "组织") || Has(n, "学院");
}

bool IntentNeedsSQLFallback(std::string_view mode, std::string_view q, std::string_view intent) {
  if (intent == "unknown") return true;
  const std::string n = NormalizeQuestion(q);
  if (IsSchool(mode)) {
    if (intent == "stats_by_class" || intent == "stats_by_teacher" ||
        intent == "org_grade_summary") {
      // Per-class and per-teacher figures don't answer a head count: "各班级有多少学生" has "多少" and "班级",
      // so it goes to SQL, while "各班级课次" stays with the intent.
      return QuestionIsOrgCount(n) || QuestionIsEntityList(n);
    }
    if (intent == "stats_overview") return MentionsClass(n) && MentionsStudent(n);
    return QuestionIsEntityList(n);
  }
  if (QuestionIsEntityList(n) || Has(n, "趋势")) return true;
  if (intent == "upper_stats_overview") {
    return MentionsClass(n) || MentionsStudent(n) || Has(n, "及格率");
  }
  if (intent == "upper_stats_by_school") return MentionsStudent(n);
  if (intent == "upper_stats_by_subject") return MentionsClass(n) || MentionsStudent(n);
  // Other upper intents, such as upper_org_scale, need SQL just for the lists and trends caught
  // above.
  return false;
}

bool IntentResultNeedsSQLFallback(const Result* answer, std::string_view q) {
  // Absent rows mean there was no table, as in a clarification, and don't trigger the fallback; a
  // table that came back empty can. The null and presence tests must come before the dereference.
  if (answer == nullptr || !answer->rows || !answer->rows->empty()) return false;
  return QuestionIsOrgCount(q) || QuestionIsEntityList(q);
}

Result ClarificationResult(std::string intent, std::string clarification) {
  Result r;
  r.intent = std::move(intent);
  r.clarification = std::move(clarification);
  return r;
}

std::string ChitchatClarification(std::string_view mode) {
  return "我是智能问数助手，请用数据相关问题提问。例如：" +
         text::Join(ExampleQuestions(mode), "；");
}

std::string VagueClarification(std::string_view mode) { return ChitchatClarification(mode); }

std::optional<Result> PrecheckQuestion(std::string_view mode, std::string_view q) {
  // Both tests are needed: "帮我看看数据情况" is too long for chit-chat but has no statistics word, so it
  // is turned back too.
  if (!IsChitchat(q) && HasStatsKeyword(q)) return std::nullopt;
  return ClarificationResult("unknown", ChitchatClarification(mode));
}

// Upper mode tests for "upper_stats_overview", so a plain "stats_overview" passes unless
// RemapIntentFromQuestion has renamed it before. Questions naming a school or class are let
// through there.
std::optional<Result> CheckIntentCoverage(std::string_view mode, std::string_view q,
                                          std::string_view intent) {
  if (IsUpper(mode)) {
    if (intent == "upper_stats_overview" && MentionsStudent(q) && !MentionsSchool(q) &&
        !MentionsClass(q)) {
      return ClarificationResult(std::string(intent),
                                 "上级平台无全校学籍学生总数。可问：各校课次汇总、按学校统计课次；"
                                 "学生人数请在学校管理端查询。");
    }
    return std::nullopt;
  }
  if (intent == "stats_overview" && MentionsStudent(q) && !ShouldUseSchoolOrgSummary(mode, q)) {
    return ClarificationResult("stats_overview",
                               "学生明细请使用「组织成绩汇总」或指定考务/班级后查询。");
  }
  return std::nullopt;
}

void RemapIntentFromQuestion(std::string_view mode, IntentParams* p, std::string_view q) {
  if (p == nullptr) return;
  const std::string n = NormalizeQuestion(q);
  // A reference, so the assignments below write straight into the caller's params.
  std::string& intent = p->intent;
  if (IsUpper(mode)) {
    if (ShouldUseUpperOrgScale(mode, n)) {
      intent = "upper_org_scale";
      return;
    }
    const bool overview = intent == "stats_overview" || intent == "upper_stats_overview";
    if ((Has(n, "按学校") || (Has(n, "各校") && Has(n, "明细"))) && overview) {
      intent = "upper_stats_by_school";
    }
    // A question naming both schools and classes has already returned as upper_org_scale, so a
    // by-school intent seen here is the one passed in, and the class wording overrides it.
    if (MentionsClass(n)) {
      if (intent == "stats_overview" || intent == "upper_stats_overview" ||
          intent == "upper_stats_by_school") {
        intent = "upper_stats_by_class";
      }
    }
    // Runs after the class test, so class wins: "按年级班级统计课次" is no longer an overview by now and
    // stays upper_stats_by_class.
    if (Has(n, "年级") && (intent == "stats_overview" || intent == "upper_stats_overview")) {
      intent = "upper_stats_by_grade";
    }
    // Whatever is still the school overview gets its upper name, which the upper branches of the
    // other rules compare against.
    if (intent == "stats_overview") intent = "upper_stats_overview";
    return;
  }
  // The incoming intent is not looked at in school mode: the wording alone decides, and without a
  // match the intent stays.
  if (ShouldUseSchoolOrgScale(mode, n)) {
    intent = "school_org_scale";
  } else if (!QuestionIsEntityList(n) && ShouldUseSchoolOrgSummary(mode, n)) {
    intent = "org_grade_summary";
  }
}

}  // namespace orvella::nlquery
