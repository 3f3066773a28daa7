/*
 * Runs the client against a fake recognition service and checks both directions: the exact body
 * sent and the reply fields handed back. One test pins the request text, one walks through the
 * failure messages, and the last parses answer text with no service involved. The raw text that
 * Recognize leaves in a question has the form that ParseDetectedAnswer takes.
 */
#include "pkg/omranswer/client.h"

#include <gtest/gtest.h>

#include "tests/fakes/answer_card.h"

namespace orvella::omranswer {
namespace {

using nlohmann::json;

TEST(AnswerCardClient, SendsTheRequestInItsKeyOrder) {
  testing::FakeAnswerCardService svc;
  // The three questions differ in one key: an answer list, an explicit null and no key at all. The
  // checks below expect "null" for the second and an empty string for the third.
  svc.Script(200,
             R"({"ok":true,"sheet_valid":true,"align":{"applied":true,"score":0.75,"reason":"x"},
    "questions":[{"question_key":"7:q1","recognition_kind":"bubble","detected_answer":["A","C"],
                  "confidence":0.5,"needs_review":true},
                 {"question_key":"7:q2","detected_answer":null},
                 {"question_key":"7:q3"}]})");
  const Client client(svc.BaseURL(), std::chrono::seconds(5));
  // The layout is built as z, a but expected as a, z, because nlohmann::json keeps object keys
  // sorted. The outer keys are not alphabetical, so comparing the whole text pins their order too.
  const RecognizeResponse r = client.Recognize("https://img", json{{"z", 1}, {"a", 2}},
                                               json{{"7:q1", {{"B", "o2"}, {"A", "o1"}}}}, 0.85);
  ASSERT_EQ(svc.Bodies().size(), 1u);
  EXPECT_EQ(svc.Bodies()[0],
            R"({"image_url":"https://img","layout":{"a":2,"z":1},)"
            R"("option_map":{"7:q1":{"A":"o1","B":"o2"}},"confidence_threshold":0.85})");
  EXPECT_EQ(svc.ContentTypes()[0], "application/json");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.sheet_valid);
  EXPECT_TRUE(r.align.applied);
  EXPECT_DOUBLE_EQ(r.align.score, 0.75);
  ASSERT_EQ(r.questions.size(), 3u);
  EXPECT_EQ(r.questions[0].detected_answer, R"(["A","C"])");
  EXPECT_TRUE(r.questions[0].needs_review);
  EXPECT_EQ(r.questions[1].detected_answer, "null");
  EXPECT_EQ(r.questions[2].detected_answer, "");

  // A layout that is not an object goes as null; no threshold leaves the key out.
  client.Recognize("u", json::array(), json::object(), std::nullopt);
  EXPECT_EQ(svc.Bodies()[1], R"({"image_url":"u","layout":null,"option_map":{}})");
}

TEST(AnswerCardClient, Failures) {
  testing::FakeAnswerCardService svc;
  struct Case {
    const char* name;
    std::string base;
    int status;
    std::string body;
    std::string want;
  };
  // Each want is the entire message. An empty base fails with no HTTP status in it.
  const std::vector<Case> cases = {
      {"not configured", "", 200, "{}", "omr client not configured"},
      {"refusal", svc.BaseURL(), 400, R"({"error":"bad"})",
       R"(omr recognize http 400: {"error":"bad"})"},
      {"server error", svc.BaseURL(), 503, "busy", "omr recognize http 503: busy"},
      // The address is used as configured: a trailing slash reaches "//api/recognize".
      {"trailing slash", svc.BaseURL() + "/", 200, "{}",
       R"(omr recognize http 404: {"error":"not found"})"},
  };
  for (const Case& c : cases) {
    svc.SetDefault(c.status, c.body);
    try {
      Client(c.base, std::chrono::seconds(5)).Recognize("u", json(), json::object(), 0.5);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.name;
    }
  }
  // Any status below 400 is a reply.
  svc.SetDefault(302, R"({"ok":true})");
  EXPECT_TRUE(Client(svc.BaseURL(), std::chrono::seconds(5))
                  .Recognize("u", json(), json::object(), 0.5)
                  .ok);
}

TEST(AnswerCardClient, DetectedAnswers) {
  // Null, empty and unparsable text all give no value, while [] gives an empty list, which is a
  // different result.
  const struct {
    std::string raw;
    std::optional<json> want;
  } rows[] = {
      {"", std::nullopt},
      {"null", std::nullopt},
      {"{not json", std::nullopt},
      {R"("B")", json("B")},
      {R"(["A","C"])", json::array({"A", "C"})},
      {"[]", json::array()},
      {"3", json(3)},
  };
  for (const auto& row : rows) EXPECT_EQ(ParseDetectedAnswer(row.raw), row.want) << row.raw;
}

}  // namespace
}  // namespace orvella::omranswer
