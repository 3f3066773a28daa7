// The HTML pages this origin writes, over HTTP: the setup page, a student's learning report and
// the engine's redirect note are sent with "X-Content-Type-Options: nosniff" and a
// Content-Security-Policy under which nothing runs but the inline script and style each carries.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <string>
#include <vector>

#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

// The policy's directives by name, each with its source list.
std::map<std::string, std::vector<std::string>> Directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& part : text::Split(policy, ";")) {
    std::vector<std::string> words;
    for (const std::string& w : text::Split(text::TrimSpace(part), " ")) {
      if (!w.empty()) words.push_back(w);
    }
    if (words.empty()) continue;
    out[words[0]] = std::vector<std::string>(words.begin() + 1, words.end());
  }
  return out;
}

// The text of each inline element of the tag ("script", "style") as the page carries it.
std::vector<std::string> InlineTexts(const std::string& html, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    const size_t start = at + open.size();
    const size_t end = html.find(close, start);
    if (end == std::string::npos) break;
    out.push_back(html.substr(start, end - start));
    at = end;
  }
  return out;
}

std::string HashSource(const std::string& text) {
  return "'sha256-" + crypto::Base64Encode(crypto::Sha256(text)) + "'";
}

class HtmlPages : public ServerSuite {};

TEST_F(HtmlPages, PagesRunNothingButWhatTheyCarry) {
  const LearningRows rows = SeedLearningRows(Db(), 1);
  struct Case {
    const char* name;
    std::string path;
    int status;
    bool script;  // the page carries one
  };
  for (const Case& c : std::vector<Case>{
           {"setup page", "/setup", 200, true},
           {"learning report",
            ItemPath("org/classes", rows.klass,
                     "/students/" + std::to_string(rows.students[0]) + "/learning-report.html"),
            200, false},
           {"redirect note", "/", 302, false},
       }) {
    SCOPED_TRACE(c.name);
    HttpResult r = Get(c.path);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
    const std::string policy = r.headers.Get("Content-Security-Policy");
    ASSERT_FALSE(policy.empty());
    auto d = Directives(policy);
    EXPECT_EQ(d["default-src"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(d["base-uri"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(d["form-action"], std::vector<std::string>{"'none'"});
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;

    // Each inline script and style is allowed by its hash, and nothing else is.
    for (const char* tag : {"script", "style"}) {
      std::vector<std::string> want;
      for (const std::string& t : InlineTexts(r.body, tag)) want.push_back(HashSource(t));
      EXPECT_EQ(d[std::string(tag) + "-src"], want) << tag;
    }
    EXPECT_EQ(InlineTexts(r.body, "script").empty(), !c.script);
    // No script of another place, and no handler attribute (the policy would stop it).
    EXPECT_FALSE(RE2::PartialMatch(r.body, R"((?i)<script[^>]*\ssrc=)"));
    EXPECT_FALSE(RE2::PartialMatch(r.body, R"((?i)<[a-z]+[^>]*\son[a-z]+\s*=)"));
  }
}

}  // namespace
}  // namespace orvella::testing
