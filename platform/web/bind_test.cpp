/*
 * Checks how Binder turns a JSON body into typed variables and which error text it reports. Most
 * tests send a body through Bind, which fills a fresh CreateUserReq under fixed rules and returns
 * the message, empty on success. Parse and type errors come out alone, while failed checks are
 * joined one per line in the order the fields were bound. The last two tests drive Binder
 * directly, for Required on different kinds of field and for the 400 reply.
 */
#include "platform/web/bind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvella::web {
namespace {

// Msg("age", "max") gives: Key: 'age' Error:Field validation for 'age' failed on the 'max' tag.
// Tests compare whole strings, so the binder's wording must match exactly.
std::string Msg(const std::string& key, const std::string& tag) {
  return "Key: '" + key + "' Error:Field validation for '" + key + "' failed on the '" + tag +
         "' tag";
}

struct CreateUserReq {
  std::string username;
  std::string role = "teacher";
  int64_t age = 0;
  std::vector<std::string> tags;
  std::optional<int64_t> limit;
  double score = 0;
  bool agree = false;
  json extra;
};

// Binds with the checks a handler would write; returns the binder's message.
std::string Bind(const std::string& body, CreateUserReq* out = nullptr) {
  CreateUserReq req;
  Binder b{std::string_view(body)};
  // Required stands first because only the first failing rule of a field is reported: an empty
  // name gives "required", a one-letter name "min".
  b.Text("username", req.username).Required().MinLen(2).MaxLen(5);
  b.Text("role", req.role).OmitEmpty().OneOf({"admin", "teacher"});
  // OmitEmpty lets a zero age skip Min(1), so 0 passes while -1 fails on "min" and 151 on "max".
  b.Int("age", req.age).OmitEmpty().Min(1).Max(150);
  b.Texts("tags", req.tags).MaxLen(2);
  // An optional without a value skips its rules; a present 0 is a value and fails Min(1).
  b.Int("limit", req.limit).Min(1);
  b.Double("score", req.score).Gte(0).Lte(100);
  b.Bool("agree", req.agree);
  b.Raw("extra", req.extra);
  // Copied even after a failed binding, so a caller can see what the fields were left with.
  if (out != nullptr) *out = req;
  return b.Message();
}

TEST(BinderTest, BindsValuesAndKeepsDefaultsOfMissingFields) {
  CreateUserReq req;
  // One body covers several rules: an upper-case key, null for an optional, a missing role, and
  // text after the closing brace, which is ignored.
  std::string msg = Bind(
      R"({"USERNAME":"李雷","age":30,"tags":["a","b"],"limit":null,"score":99.5,"agree":true,
          "extra":{"k":[1,2]}} trailing)",
      &req);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(req.username, "李雷");  // key matched without regard to case
  EXPECT_EQ(req.role, "teacher");   // default kept
  EXPECT_EQ(req.age, 30);
  EXPECT_EQ(req.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(req.limit, std::nullopt);
  EXPECT_DOUBLE_EQ(req.score, 99.5);
  EXPECT_TRUE(req.agree);
  EXPECT_EQ(req.extra, json::parse(R"({"k":[1,2]})"));

  Bind(R"({"username":"ab","limit":3})", &req);
  EXPECT_EQ(req.limit, std::optional<int64_t>(3));
}

TEST(BinderTest, ChecksReportTheFirstFailingRuleOfEachField) {
  struct Case {
    std::string body, want;
  };
  // Five of the characters below take 15 bytes in UTF-8 and still pass MaxLen(5). The last body
  // breaks three fields and expects three lines.
  const std::vector<Case> cases = {
      {R"({"username":"ab"})", ""},
      {R"({})", Msg("username", "required")},
      {R"({"username":null})", Msg("username", "required")},
      {R"({"username":""})", Msg("username", "required")},
      // Lengths count characters, not bytes.
      {R"({"username":"一二三四五"})", ""},
      {R"({"username":"一二三四五六"})", Msg("username", "max")},
      {R"({"username":"a"})", Msg("username", "min")},
      {R"({"username":"ab","role":"root"})", Msg("role", "oneof")},
      {R"({"username":"ab","role":""})", ""},
      {R"({"username":"ab","age":0})", ""},
      {R"({"username":"ab","age":151})", Msg("age", "max")},
      {R"({"username":"ab","tags":["a","b","c"]})", Msg("tags", "max")},
      {R"({"username":"ab","limit":0})", Msg("limit", "min")},
      {R"({"username":"ab","score":-0.5})", Msg("score", "gte")},
      {R"({"role":"x","age":-1})",
       Msg("username", "required") + "\n" + Msg("role", "oneof") + "\n" + Msg("age", "min")},
  };
  for (const auto& c : cases) EXPECT_EQ(Bind(c.body), c.want) << c.body;
}

TEST(BinderTest, UnusableBodiesAndWrongTypesFailBeforeChecks) {
  struct Case {
    std::string body, want;
  };
  const std::vector<Case> cases = {
      {"", "EOF"},
      {"  \n", "EOF"},
      {R"({"username":"ab")", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1]", "json: cannot unmarshal array into object"},
      // A type error replaces the failed checks of fields bound before it.
      {R"({"username":"a","age":"3"})",
       "json: cannot unmarshal string into field age of type int64"},
      {R"({"username":5})", "json: cannot unmarshal number into field username of type string"},
      {R"({"username":"ab","age":1.5})",
       "json: cannot unmarshal number 1.5 into field age of type int64"},
      {R"({"username":"ab","tags":["a",1]})",
       "json: cannot unmarshal number into field tags of type string"},
      {R"({"username":"ab","tags":"a"})",
       "json: cannot unmarshal string into field tags of type []string"},
      {R"({"username":"ab","agree":"yes"})",
       "json: cannot unmarshal string into field agree of type bool"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bind(c.body), c.want) << c.body;
  // Nesting is bounded: a million brackets fail at once, without building the tree.
  EXPECT_EQ(Bind(std::string(1000000, '[')), "exceeded max depth");
  // The object itself is one level, so kMaxJSONDepth arrays inside it are one too many and one
  // fewer just fits. Nesting counts even under a key that is not bound.
  EXPECT_EQ(Bind(R"({"username":"ab","x":)" + std::string(kMaxJSONDepth, '[') +
                 std::string(kMaxJSONDepth, ']') + "}"),
            "exceeded max depth");
  EXPECT_EQ(Bind(R"({"username":"ab","x":)" + std::string(kMaxJSONDepth - 1, '[') +
                 std::string(kMaxJSONDepth - 1, ']') + "}"),
            "");
  // A null body binds nothing and fails only on the checks.
  EXPECT_EQ(Bind("null"), Msg("username", "required"));
}

TEST(BinderTest, TextsHoldingNULFailTheBinding) {
  // In a bound text, a nested raw value or a key: nothing of the body is bound.
  for (const std::string body :
       {R"({"username":"a\u0000b"})", R"({"username":"ab","extra":{"k":["\u0000"]}})",
        R"({"username":"ab","extra":{"\u0000":1}})", R"({"username":"ab","x":"\\\u0000"})"}) {
    CreateUserReq req;
    EXPECT_EQ(Bind(body, &req), std::string(kNULInJSON)) << body;
    // Three of the bodies hold a valid username, so an empty one here shows that nothing was
    // stored.
    EXPECT_EQ(req.username, "") << body;
  }
  // An escaped backslash before "u0000" is no NUL; other escapes of control characters bind.
  CreateUserReq req;
  EXPECT_EQ(Bind(R"({"username":"a\u0001","extra":"x\\u0000"})", &req), "");
  EXPECT_EQ(req.username, "a\x01");
  EXPECT_EQ(req.extra, "x\\u0000");
  // Backslashes pair up from the left: four make two escaped backslashes and leave u0000 as plain
  // text; with five, the last one starts a real escape.
  EXPECT_FALSE(JSONHoldsNUL(R"({"a":"\\\\u0000"})"));
  EXPECT_TRUE(JSONHoldsNUL(R"(["\\\\\u0000"])"));
}

TEST(BinderTest, RequiredMeansNonZeroForScalarsAndPresentForListsAndOptionals) {
  struct Case {
    std::string body;
    bool ok;
  };
  // The first body satisfies every rule and each later one spoils a single field. For opt, 0 is
  // enough, since the optional then holds a value.
  const std::vector<Case> cases = {
      {R"({"n":1,"b":true,"list":[],"raw":{},"opt":0})", true},
      {R"({"n":0,"b":true,"list":[],"raw":{},"opt":0})", false},
      {R"({"n":1,"b":false,"list":[],"raw":{},"opt":0})", false},
      {R"({"n":1,"b":true,"raw":{},"opt":0})", false},
      {R"({"n":1,"b":true,"list":[],"raw":null,"opt":0})", false},
      {R"({"n":1,"b":true,"list":[],"raw":{}})", false},
  };
  for (const auto& c : cases) {
    int n = 0;
    bool b = false;
    std::vector<int64_t> list;
    json raw;
    std::optional<bool> opt_unused;
    std::optional<int64_t> opt;
    Binder binder{std::string_view(c.body)};
    binder.Int("n", n).Required();
    binder.Bool("b", b).Required();
    binder.Ints("list", list).Required();
    binder.Raw("raw", raw).Required();
    binder.Int("opt", opt).Required().Min(0);
    // This check rejects any value, but no body has the key, so the passing case shows that checks
    // are skipped for an empty optional.
    binder.Bool("unused", opt_unused).Check("never", [](const bool&) { return false; });
    EXPECT_EQ(binder.Ok(), c.ok) << c.body << " -> " << binder.Message();
  }
}

TEST(BinderTest, FailAnswers400WithTheMessage) {
  Request req;
  req.body = R"({"username":""})";
  Response res;
  Context ctx(req, res);
  std::string username;
  Binder b(ctx);
  b.Text("username", username).Required();
  ASSERT_FALSE(b.Ok());
  b.Fail();
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(json::parse(res.body), json({{"error", Msg("username", "required")}}));

  // A binder made from text alone has no Context to answer through, so Fail throws.
  Binder detached{std::string_view("{}")};
  EXPECT_THROW(detached.Fail(), std::logic_error);
}

}  // namespace
}  // namespace orvella::web
