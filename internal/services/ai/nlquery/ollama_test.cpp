/*
 * Runs the model client against a scripted fake server, then feeds literal texts to the reply
 * parsers and the JSON form of Result. Scripted replies are queued before the calls that use them,
 * and the bodies the fake received are checked afterwards. Request and answer JSON are mostly
 * compared as exact strings, so key order and omitted keys are part of what is tested.
 */
#include "internal/services/ai/nlquery/ollama.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/services/ai/nlquery/records.h"
#include "tests/fakes/ollama.h"

namespace orvella::nlquery {
namespace {

// Gives the message of a ModelError, or "no error" when nothing was thrown. Exceptions of another
// type are not caught and fail the test, so a comparison against "no error" also proves the type.
std::string Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelError& e) {
    return e.what();
  }
  return "no error";
}

TEST(OllamaClient, GenerateRequestAndReply) {
  testing::FakeOllama ollama;
  ollama.Script(200, R"({"response":"  {\"intent\":\"x\"} \n","done":true})");
  ollama.Script(200, R"({"response":"plain"})");
  // The surplus slashes must not reach the request path, and the unset time-out is what makes
  // Deadline report 60 seconds below.
  const OllamaClient c{.base_url = ollama.BaseURL() + "///", .model = "qwen2.5:7b"};
  EXPECT_EQ(c.Generate("问题", true), R"({"intent":"x"})");
  EXPECT_EQ(c.Generate("第二", false), "plain");
  const auto calls = ollama.Calls();
  // ASSERT ends the test here on a wrong count, before the indexing that follows could go out of
  // range.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body,
            R"({"model":"qwen2.5:7b","prompt":"问题","stream":false,"format":"json"})");
  EXPECT_EQ(calls[1].body, R"({"model":"qwen2.5:7b","prompt":"第二","stream":false})");
  EXPECT_EQ(ollama.ContentTypes()[0], "application/json");
  EXPECT_EQ(c.Deadline(), std::chrono::seconds(60));
}

TEST(OllamaClient, Failures) {
  testing::FakeOllama ollama;
  const OllamaClient c{.base_url = ollama.BaseURL(), .model = "m"};
  EXPECT_EQ(Failure([&] { OllamaClient{.base_url = "   "}.Generate("p", false); }),
            "ollama not configured");
  EXPECT_EQ(Failure([&] { OllamaClient{}.Embed("e", "p"); }), "ollama not configured");
  // Neither call with a blank address reached the server; both failed before sending.
  EXPECT_TRUE(ollama.Bodies().empty());

  // The padding around the body is gone from the message, which carries the prefix of the
  // operation that failed.
  ollama.Script(404, "  model \"m\" not found \n");
  EXPECT_EQ(Failure([&] { c.Generate("p", false); }), "ollama generate: model \"m\" not found");
  ollama.Script(200, "not json");
  EXPECT_NE(Failure([&] { c.Generate("p", false); }).find("parse error"), std::string::npos);
  // Valid JSON with a number where text is expected is an error, not the text "7".
  ollama.Script(200, R"({"response":7})");
  EXPECT_NE(Failure([&] { c.Generate("p", false); }), "no error");

  ollama.SetEmbedFailure(500, " no embedding model\n");
  EXPECT_EQ(Failure([&] { c.Embed("nomic", "p"); }), "ollama embed: no embedding model");

  // A server that never answers in time: the client's deadline ends the call.
  ollama.SetDelay(std::chrono::milliseconds(1500));
  // 200 ms against a reply delayed by 1500 ms, so the deadline passes first.
  const OllamaClient slow{.base_url = ollama.BaseURL(), .timeout = std::chrono::milliseconds(200)};
  EXPECT_NE(Failure([&] { slow.Generate("p", false); }), "no error");
  // A cancelled caller ends the call too.
  EXPECT_EQ(Failure([&] { c.Generate("p", false, [] { return true; }); }),
            "transfer aborted by the receiver");
}

TEST(OllamaClient, EmbedSendsTheCallersModel) {
  testing::FakeOllama ollama;
  const OllamaClient c{.base_url = ollama.BaseURL(), .model = "qwen2.5:7b"};
  // The client's own model differs from the argument on purpose: the recorded body must name the
  // argument. The fake records embeddings apart from generations, hence the empty Calls.
  EXPECT_EQ(c.Embed("nomic-embed-text", "各班级课次"), testing::FakeOllama::Vector("各班级课次"));
  ASSERT_EQ(ollama.EmbedCalls().size(), 1u);
  EXPECT_EQ(ollama.EmbedCalls()[0].body, R"({"model":"nomic-embed-text","prompt":"各班级课次"})");
  EXPECT_TRUE(ollama.Calls().empty());
}

TEST(IntentAnswer, Parse) {
  // One reply covers several tolerances: prose and a code fence around the object, keys in other
  // letter case, blanks around the intent and an unknown key "x", which is ignored.
  IntentParams p = ParseIntentJSON(
      "好的，结果如下：\n```json\n{\"Intent\": \" lesson_stats \", \"confidence\": 0.8,\n"
      "\"days\": 30, \"semester_id\": 3, \"EXAM_TASK_ID\": 9, \"limit\": 20, \"x\": "
      "[1]}\n```\n谢谢");
  EXPECT_EQ(p.intent, "lesson_stats");
  EXPECT_DOUBLE_EQ(p.confidence, 0.8);
  EXPECT_EQ(p.days, 30);
  EXPECT_EQ(p.semester_id, 3);
  EXPECT_EQ(p.exam_task_id, 9);
  EXPECT_EQ(p.limit, 20);

  p = ParseIntentJSON(R"({"intent":"unknown"})");
  EXPECT_EQ(p.intent, "unknown");
  EXPECT_EQ(p.confidence, 0);
  // Numbers the model leaves out stay 0; the sum checks four fields at once.
  EXPECT_EQ(p.days + p.limit + p.semester_id + p.exam_task_id, 0);

  EXPECT_EQ(Failure([] { ParseIntentJSON(" \n\t "); }), "empty llm response");
  EXPECT_EQ(Failure([] { ParseIntentJSON(R"({"intent":"   "})"); }), "missing intent");
  EXPECT_EQ(Failure([] { ParseIntentJSON(R"({"confidence":1})"); }), "missing intent");
  // Neither the string "7" nor the fraction 1.5 is converted to a day count.
  EXPECT_NE(Failure([] { ParseIntentJSON(R"({"intent":"a","days":"7"})"); }), "no error");
  EXPECT_NE(Failure([] { ParseIntentJSON(R"({"intent":"a","days":1.5})"); }), "no error");
  // Without braces the whole reply goes to the JSON parser, which rejects it.
  EXPECT_NE(Failure([] { ParseIntentJSON("不是 JSON"); }), "no error");
}

TEST(ModelSQL, Extract) {
  // The second statement after ";" is dropped, and a fenced block with nothing inside gives an
  // empty string. In the "here:" case the opening fence is not at the start and stays, while the
  // closing one at the end is still removed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```sql\nSELECT 1 FROM nl_lesson_stats;\nDROP TABLE users;\n```",
       "SELECT 1 FROM nl_lesson_stats"},
      {"```SQL\nSELECT a FROM nl_x\n```", "SELECT a FROM nl_x"},
      {"```\nSELECT 2\n```", "SELECT 2"},
      {"```\n```", ""},
      {"  SELECT 3 ;  ", "SELECT 3"},
      {"here: ```sql SELECT 4```", "here: ```sql SELECT 4"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ExtractSQL(in), want) << in;
}

TEST(AnswerRecord, JSONForms) {
  // Without MarshalRows, columns and rows are written as null, and unset parts such as sql and
  // audit_id are left out entirely.
  Result clar;
  clar.intent = "unknown";
  clar.clarification = "请换个问法";
  clar.execution_ms = 3;
  EXPECT_EQ(ToJSON(clar).dump(),
            R"({"columns":null,"rows":null,"intent":"unknown","row_count":0,"truncated":false,)"
            R"("execution_ms":3,"clarification":"请换个问法"})");

  Result table;
  // MarshalRows also sets row_count, here 2. Cells keep their JSON types, null and true included.
  table.MarshalRows({"a", "b"}, {{1, "x"}, {nullptr, true}});
  table.intent = "text2sql";
  table.sql = "SELECT 1";
  table.audit_id = 7;
  table.retrieved_knowledge = {{.kind = "schema", .title = "nl_lesson_stats", .score = 0.9123}};
  // The first choice has no meta, so its object lacks that key.
  table.clarification_choices = {{.type = "semester", .id = 2, .label = "2024 秋"},
                                 {.type = "exam_task", .id = 5, .label = "期中", .meta = "已结束"}};
  EXPECT_EQ(table.row_count, 2);
  EXPECT_EQ(ToJSON(table).dump(),
            R"({"columns":["a","b"],"rows":[[1,"x"],[null,true]],"intent":"text2sql",)"
            R"("sql":"SELECT 1","row_count":2,"truncated":false,"execution_ms":0,"audit_id":7,)"
            R"("retrieved_knowledge":[{"kind":"schema","title":"nl_lesson_stats","score":0.9123}],)"
            R"("clarification_choices":[{"type":"semester","id":2,"label":"2024 秋"},)"
            R"({"type":"exam_task","id":5,"label":"期中","meta":"已结束"}]})");

  // An empty result still names its columns but writes rows as null, not as an empty array, so a
  // reader must accept null there.
  Result empty;
  empty.MarshalRows({"n"}, {});
  EXPECT_EQ(ToJSON(empty)["rows"], nullptr);
  EXPECT_EQ(ToJSON(empty)["columns"], nlohmann::ordered_json::array({"n"}));
}

}  // namespace
}  // namespace orvella::nlquery
