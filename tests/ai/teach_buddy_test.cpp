// The teaching assistant's libraries, documents and slices over HTTP: uploads of every format
// turned into slices by rules and by the model fake, slice edits, the visibility of personal
// libraries, the permission gate and the refusals' texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/fakes/ollama.h"
#include "tests/harness/documents.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella {
namespace {

using nlohmann::json;
using testing::HttpResult;

// One server, one model fake and one bucket client serve the whole suite, so rows left by one test
// are still there for the next. The tests therefore address what they made by its own id, and each
// sets the model replies it depends on.
class TeachBuddyApi : public testing::ServerSuite {
 public:
  // The fake is created first because its address is written into the server's configuration. The
  // bucket has to exist before any test uploads, and the second teacher is seeded once the server
  // runs.
  static void SetUpTestSuite() {
    ollama_ = new testing::FakeOllama();
    StartServer({.extra_yaml = "teach_buddy:\n  enabled: true\n  ollama_base_url: \"" +
                               ollama_->BaseURL() + "\"\n  timeout_sec: 10\n"});
    minio_ = new s3::Client(testing::TestS3Config());
    ASSERT_TRUE(testing::EnsureBucket(*minio_, "uploads"));
    other_ = SeedStaff("tb_other_teacher", "teacher");
  }
  // The server stops before the fake and the client are deleted, so it cannot call a model
  // endpoint that is already gone.
  static void TearDownTestSuite() {
    StopServer();
    delete minio_;
    delete ollama_;
  }

 protected:
  static std::string Base(const std::string& rest) { return "/api/v1/teach-buddy" + rest; }
  // Sends the bytes as the multipart field "file". The default identity is read at each call, not
  // when the class is defined, so it is the teacher the running suite has set. Passing other
  // headers tests the same upload as someone else.
  static HttpResult Upload(int64_t library, const std::string& name, const std::string& bytes,
                           const httpclient::Headers& as = teacher_) {
    httpclient::Multipart form;
    form.AddFile("file", name, bytes);
    return SendRaw("POST", Base("/libraries/" + std::to_string(library) + "/documents"),
                   form.Body(), form.ContentType(), as);
  }
  // Creates a library as the suite's teacher and returns its id. The status check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  static int64_t Library(const std::string& name, const std::string& scope) {
    const HttpResult r = Post(Base("/libraries"), {{"name", name}, {"scope", scope}}, teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["id"];
  }

  // These are static because gtest builds a new fixture object for each test, while the suite's
  // set-up and tear-down are static functions.
  static inline testing::FakeOllama* ollama_ = nullptr;
  static inline s3::Client* minio_ = nullptr;
  static inline httpclient::Headers other_;
};

TEST_F(TeachBuddyApi, UploadsOfEveryFormatBecomeSlices) {
  const int64_t lib = Library("  化学  ", "personal");
  // The model fake answers nonsense to the structuring (rule slices), and embeds every slice.
  ollama_->SetDefault(200, R"({"response":"不是 JSON"})");
  // The order of this list matters: the documents are later read back by index, newest first, so
  // the last entry is item 0 and the first is item 5. The upper-case extension and the name with
  // both kinds of path separator are deliberate cases.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"notes.md", "## 实验目的\n观察酸碱中和\n\n问：什么是酸？\n答：能电离出氢离子的化合物。"},
      {"Lesson.DOCX",
       testing::ZipOf({{"word/document.xml", "<w:t>一、实验器材</w:t><w:t>烧杯 试管</w:t>"}})},
      {"slides.pptx", testing::ZipOf({{"ppt/slides/slide1.xml", "<a:t>第一页要点</a:t>"}})},
      {"sheet.xlsx", testing::ZipOf({{"xl/sharedStrings.xml", "<t>试剂清单</t>"}})},
      {"paper.pdf", testing::FixtureFile("teachdocs/lens-libreoffice.pdf")},
      {"dir/..\\a.txt", "纯文本内容"},
  };
  for (const auto& [name, bytes] : files) {
    // The fake's list of embedding calls grows over the whole suite, so the count before the
    // upload is subtracted. A document cut into three slices must add exactly three calls.
    const size_t embeds = ollama_->EmbedCalls().size();
    const HttpResult r = Upload(lib, name, bytes);
    ASSERT_EQ(r.status, 200) << name << " " << r.body;
    const json j = r.Json();
    // The reply gives the name exactly as sent, directory parts included; the storage key checked
    // further down does not.
    EXPECT_EQ(j["file_name"], name);
    EXPECT_EQ(j["process_mode"], "rule");
    EXPECT_GE(j["slice_count"].get<int>(), 1);
    EXPECT_EQ(ollama_->EmbedCalls().size() - embeds, j["slice_count"].get<size_t>());
  }
  const json docs = Get(Base("/libraries/" + std::to_string(lib) + "/documents"), teacher_).Json();
  ASSERT_EQ(docs["items"].size(), 6u);
  // Item 0 is the last upload, the text file named with a directory part.
  const json& txt = docs["items"][0];
  EXPECT_EQ(txt["format"], "txt");
  // The key is built from the document's id and the last component of the name, split at both
  // slash and backslash: "dir/..\a.txt" becomes "teach-buddy/<id>/a.txt". Path parts sent by a
  // client thus never shape the key.
  EXPECT_EQ(txt["object_key"],
            "teach-buddy/" + std::to_string(txt["id"].get<int64_t>()) + "/a.txt");
  EXPECT_TRUE(testing::AwaitObject(*minio_, "uploads", txt["object_key"]));
  // The second file uploaded is the fifth in the list, and its ".DOCX" extension is recorded in
  // lower case.
  EXPECT_EQ(docs["items"][4]["format"], "docx");

  // Item 5 is the first upload, the markdown file.
  const int64_t md = docs["items"][5]["id"];
  json slices = Get(Base("/documents/" + std::to_string(md) + "/slices"), teacher_).Json()["items"];
  // The rules make one slice of the headed section and one of the question with its answer. Codes
  // are "D", the document's id and a two-digit position, and a heading is put in brackets above
  // its section's text.
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0]["slice_code"], "D" + std::to_string(md) + "-S01");
  EXPECT_EQ(slices[0]["content"], "【实验目的】\n观察酸碱中和");
  EXPECT_EQ(slices[1]["location"], "问答");
  EXPECT_FALSE(slices[0].contains("embedding"));
  // The search term also matches slice codes: "S02" appears in neither slice's text, yet it finds
  // the second one.
  EXPECT_EQ(Get(Base("/documents/" + std::to_string(md) + "/slices?q=S02"), teacher_)
                .Json()["items"]
                .size(),
            1u);

  // An edit: the content changes and the vector goes.
  const int64_t slice = slices[0]["id"];
  // Content is trimmed before the check for emptiness, so two spaces count as nothing.
  EXPECT_EQ(Err(Put(Base("/slices/" + std::to_string(slice)), {{"content", "  "}}, teacher_)),
            "切片内容不能为空");
  EXPECT_EQ(Put(Base("/slices/" + std::to_string(slice)), {{"content", " 新内容 "}}, teacher_).body,
            R"({"ok":true})");
  // The row is read directly because the API leaves the vector out of its replies. One string
  // checks both effects: the new text is stored without its outer spaces, and the vector computed
  // from the old text is null.
  EXPECT_EQ(Db().QueryRow("SELECT content || '|' || (embedding IS NULL)::text FROM teach_slices "
                          "WHERE id = $1",
                          slice)[0]
                .as<std::string>(),
            "新内容|true");

  // Another teacher sees nothing of the personal library; an administrator holds no code.
  EXPECT_EQ(Err(Get(Base("/libraries/" + std::to_string(lib) + "/documents"), other_)),
            "知识库不存在");
  // Writing is refused with the same text as reading, so an upload does not tell another teacher
  // that the library exists.
  EXPECT_EQ(Err(Upload(lib, "x.md", "x", other_)), "知识库不存在");
  EXPECT_EQ(Err(Get(Base("/documents/" + std::to_string(md) + "/slices"), other_)), "文档不存在");
  // A slice is reached by its own id, with no library in the path, so the ownership check has to
  // follow the slice back to its library. The answer is a 404, as for a slice that does not exist,
  // and not a 403.
  const HttpResult edit = Put(Base("/slices/" + std::to_string(slice)), {{"content", "x"}}, other_);
  EXPECT_EQ(edit.status, 404);
  EXPECT_EQ(Err(edit), "切片不存在");
  // With no headers given, the request goes out as the suite's default user, the administrator,
  // who lacks the assistant's permission.
  for (const std::string path : {"/status", "/libraries"}) {
    const HttpResult r = Get(Base(path));
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(Err(r), "permission denied");
  }
  EXPECT_EQ(Get(Base("/status"), teacher_).body,
            R"({"model_enabled":true,"can_manage":true,"can_view":true})");
}

// PDF files as office programs and browsers print them, Chinese text included: their text
// becomes the slices.
TEST_F(TeachBuddyApi, PrintedPDFsBecomeSlices) {
  const int64_t lib = Library("物理", "personal");
  // Set again here, so that the test also passes when it is run alone or in another order.
  ollama_->SetDefault(200, R"({"response":"不是 JSON"})");  // rule slices
  // Each case pairs a file with a piece of text that must come out of it unbroken. A piece that
  // spans a line break in the extracted text would not be found.
  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"teachdocs/lens-libreoffice.pdf", "Move the screen until the image of the flame is sharp."},
      {"teachdocs/pendulum-libreoffice-zh.pdf",
       "将摆球拉开一个小角度后释放，用秒表记录三十次全振动的时间。"},
      {"teachdocs/circuit-chromium.pdf",
       "Then connect them in parallel and compare the brightness"},
  };
  for (const auto& c : cases) {
    const HttpResult r = Upload(lib, c.file, testing::FixtureFile(c.file));
    ASSERT_EQ(r.status, 200) << c.file << " " << r.body;
    EXPECT_EQ(r.Json()["format"], "pdf");
    const int64_t doc = r.Json()["document_id"];
    const json slices = Get(Base("/documents/" + std::to_string(doc) + "/slices"), teacher_).Json();
    // The slices are joined before the search because the text may land in any of them. The
    // newline between them keeps the end of one slice from forming a false match with the start of
    // the next.
    std::string content;
    for (const json& slice : slices["items"]) content += slice["content"].get<std::string>() + "\n";
    EXPECT_NE(content.find(c.line), std::string::npos) << c.file << ":\n" << content;
  }
}

TEST_F(TeachBuddyApi, ModelSlicesAndRefusals) {
  // An empty scope makes a school library, with no owner.
  const int64_t lib = Library("物理", "");
  const json libs = Get(Base("/libraries"), other_).Json()["items"];
  bool shared = false;
  // The second teacher's list must hold this library and show no owner field for it; finding the
  // id alone would not prove that it is shared.
  for (const json& l : libs) shared = shared || (l["id"] == lib && !l.contains("owner_user_id"));
  EXPECT_TRUE(shared);  // a school library, seen by every teacher

  // The model's reply is JSON inside a JSON string, so dump() does the escaping of the inner
  // quotes. The second slice has no title and uses the key "text" in place of "content"; both
  // forms must be accepted.
  ollama_->Script(200, json{{"response", R"({"slices":[{"title":"原理","content":"力使物体加速"},)"
                                         R"({"text":"无标题的要点"}]})"}}
                           .dump());
  const HttpResult r = Upload(lib, "force.md", "牛顿第二定律的课堂讲义");
  ASSERT_EQ(r.status, 200) << r.body;
  // The mode is "llm" because the reply could be parsed, and the two slices are the model's own,
  // not a result of the rules.
  EXPECT_EQ(r.Json()["process_mode"], "llm");
  EXPECT_EQ(r.Json()["slice_count"], 2);
  const auto calls = ollama_->Calls();
  // The last recorded call is the structuring of this upload. It asks the model for JSON and ends
  // with the document's text, after the instructions.
  EXPECT_EQ(calls.back().format, "json");
  EXPECT_TRUE(calls.back().prompt.ends_with("文档正文：\n牛顿第二定律的课堂讲义"));
  const json slices =
      Get(Base("/documents/" + std::to_string(r.Json()["document_id"].get<int64_t>()) + "/slices"),
          teacher_)
          .Json()["items"];
  // A model title is put in brackets above the content, the same shape the rules give a heading. A
  // slice without a title gets the general location "知识点".
  EXPECT_EQ(slices[0]["content"], "【原理】\n力使物体加速");
  EXPECT_EQ(slices[1]["location"], "知识点");

  EXPECT_EQ(Err(Post(Base("/libraries"), {{"name", " "}}, teacher_)), "请填写知识库名称");
  // The old Word format is refused while ".docx" is accepted.
  EXPECT_EQ(Err(Upload(lib, "old.doc", "x")),
            "不支持的文件格式，请上传 Word、PDF、PPT、Excel 或纯文本");
  EXPECT_EQ(Err(Upload(lib, "blank.txt", " \n ")), "未能从文件中抽出文本");
  // The limit is 20 MiB, or 20,971,520 bytes; this file is one byte longer.
  EXPECT_EQ(Err(Upload(lib, "big.txt", std::string((20 << 20) + 1, 'a'))), "文件不能超过 20MB");
  EXPECT_EQ(Err(Upload(9999999, "a.txt", "a")), "知识库不存在");
  // A body that is not multipart has no file part, so it is answered like a form in which no file
  // was chosen.
  EXPECT_EQ(Err(SendRaw("POST", Base("/libraries/" + std::to_string(lib) + "/documents"), "x",
                        "text/plain", teacher_)),
            "请选择文件");
  // An id that is not a number gives a 404, not a bad request.
  EXPECT_EQ(Get(Base("/documents/abc/slices"), teacher_).status, 404);
}

TEST_F(TeachBuddyApi, QuizzesAndQuestionsOnADocument) {
  const int64_t lib = Library("生物", "personal");
  ollama_->Script(200, R"({"response":"no json"})");  // the structuring: rule slices
  // Two headings give two slices, S01 for the cell and S02 for photosynthesis. The quiz and the
  // questions below rely on these codes.
  const HttpResult up = Upload(
      lib, "cell.md", "## 细胞\n细胞是生命的基本单位\n\n## 光合作用\n植物利用光能合成有机物");
  ASSERT_EQ(up.status, 200) << up.body;
  const std::string doc = std::to_string(up.Json()["document_id"].get<int64_t>());
  const std::string code1 = "D" + doc + "-S01";

  // The model's quiz: prose around the object, an unknown code, a blank answer dropped.
  const std::string reply =
      "题目如下：{\"items\":[{\"slice_code\":\"X9\",\"question\":\"生命的基本单位？\","
      "\"answer\":\"细胞\"},{\"slice_code\":\"D" +
      doc +
      "-S02\",\"question\":\"光合作用用什么？\","
      "\"answer\":\"光 能\"},{\"question\":\"空\",\"answer\":\" \"}]}谢谢";
  // The inner reply has prose on both sides of the object, so the server has to cut the object out
  // before parsing it.
  ollama_->Script(200, json{{"response", reply}}.dump());
  HttpResult r = Post(Base("/documents/" + doc + "/quiz"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json quiz = r.Json();
  // Of the three items in the reply, the one whose answer is a single space is dropped.
  ASSERT_EQ(quiz["items"].size(), 2u);
  // The code "X9" names no slice of this document, so the item is tied to the first slice instead
  // of being lost.
  EXPECT_EQ(quiz["items"][0]["slice_code"], code1);
  // The expected answer is withheld here and comes back only in the detail of a submission.
  EXPECT_FALSE(quiz["items"][0].contains("answer"));
  // The request body gave no count, so the prompt asks for three questions.
  EXPECT_TRUE(ollama_->Calls().back().prompt.starts_with("根据下面知识切片出 3 道简答题。"));
  const std::string qid = std::to_string(quiz["quiz_id"].get<int64_t>());
  const int64_t item1 = quiz["items"][0]["id"], item2 = quiz["items"][1]["id"];

  // Marking is lenient: "细" is accepted for "细胞", and " 光能 " matches "光 能" once spaces are
  // ignored. The answer for item 999, which is not in the quiz, adds nothing, so the score is 2.
  r = Post(Base("/quizzes/" + qid + "/submit"),
           {{"answers", json::array({{{"item_id", item1}, {"answer", "细"}},
                                     {{"item_id", item2}, {"answer", " 光能 "}},
                                     {{"item_id", 999}, {"answer", "x"}}})}},
           teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["score"], 2);
  // The detail returns the given answer trimmed, while the expected one keeps its inner space as
  // the model wrote it.
  EXPECT_EQ(r.Json()["detail"][1], json({{"item_id", item2},
                                         {"slice_code", "D" + doc + "-S02"},
                                         {"correct", true},
                                         {"expected", "光 能"},
                                         {"got", "光能"}}));
  // An empty list is a valid submission: it scores 0 of 2 and is stored as a second attempt. The
  // first 22 characters of the body are compared, which end just inside the name of the third
  // field.
  r = Post(Base("/quizzes/" + qid + "/submit"), {{"answers", json::array()}}, teacher_);
  EXPECT_EQ(r.body.substr(0, 22), R"({"score":0,"total":2,")");
  // This counts the whole table, so it holds only while no other test sharing this database
  // submits a quiz.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM teach_quiz_attempts")[0].as<int>(), 2);
  // A value that is not an array is refused, unlike the empty array above.
  EXPECT_EQ(Err(Post(Base("/quizzes/" + qid + "/submit"), {{"answers", "x"}}, teacher_)),
            "请提交答案");
  // A quiz on a document in a personal library is hidden from other teachers, like the document
  // itself.
  EXPECT_EQ(Err(Post(Base("/quizzes/" + qid + "/submit"), {{"answers", json::array()}}, other_)),
            "测评不存在");

  // A question is answered from the best slices, cited.
  ollama_->Script(200, R"({"response":"植物利用光能。依据 D-S02"})");
  r = Post(Base("/documents/" + doc + "/ask"), {{"question", "光合作用"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["answer"], "植物利用光能。依据 D-S02");
  // The model's text names "D-S02", which is no real code, yet the citation carries the full one:
  // citations come from the slices the server picked, not from the answer.
  EXPECT_EQ(r.Json()["citations"][0]["slice_code"], "D" + doc + "-S02");
  EXPECT_EQ(r.Json()["citations"][0]["file_name"], "cell.md");
  // The prompt gives the question first, then the slices, each headed by its code and its title,
  // so that the model can cite them.
  EXPECT_NE(ollama_->Calls().back().prompt.find("问题：光合作用\n\n切片：\n【D" + doc +
                                                "-S02 光合作用】"),
            std::string::npos);
  // When the model fails, its error text is passed on behind the route's own prefix, and the
  // citations are still sent, since the slices were picked before the call.
  ollama_->Script(500, "down");
  r = Post(Base("/documents/" + doc + "/ask"), {{"question", "细胞"}}, teacher_);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "回答失败: ollama generate: down");
  EXPECT_EQ(r.Json()["citations"].size(), 1u);  // only the slice sharing a pair of characters
  EXPECT_EQ(Err(Post(Base("/documents/" + doc + "/ask"), {{"question", " "}}, teacher_)),
            "请输入问题");
  // Sent without the teacher's headers, so the permission gate answers before the question
  // matters.
  EXPECT_EQ(Err(Post(Base("/documents/" + doc + "/ask"), {{"question", "x"}})),
            "permission denied");
}

TEST_F(TeachBuddyApi, AgentsRunTheirWorkflowsAndKeepTheirRuns) {
  const int64_t lib = Library("化学库", "");
  ollama_->Script(200, R"({"response":"no json"})");
  ASSERT_EQ(Upload(lib, "acid.md", "## 酸\n酸能使石蕊变红").status, 200);

  ollama_->Script(
      200,
      R"({"response":"好的 {\"name\":\"酸碱助手\",\"scene\":\"课堂\",\"prompt\":\"依据知识库回答\"}"})");
  HttpResult r = Post(Base("/agents/suggest"), {{"description", "帮学生理解酸碱"}}, teacher_);
  EXPECT_EQ(r.body, R"({"name":"酸碱助手","scene":"课堂","prompt":"依据知识库回答"})");
  EXPECT_EQ(Err(Post(Base("/agents/suggest"), {{"description", " "}}, teacher_)),
            "请用自然语言描述要创建的智能体");

  // The body claims user 1 as owner; that field must be ignored in favour of the signed-in
  // teacher. It also asks for a workflow but gives none, which is stored as an empty object and
  // replaced by default nodes when the agent runs.
  r = Post(Base("/agents"),
           {{"name", " 酸碱助手 "},
            {"prompt", "依据知识库回答"},
            {"library_ids", {lib}},
            {"visibility", "all"},
            {"create_mode", "workflow"},
            {"owner_user_id", 1}},
           teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json agent = r.Json();
  EXPECT_EQ(agent["name"], "酸碱助手");
  EXPECT_EQ(agent["workflow"], json::object());
  EXPECT_NE(agent["owner_user_id"], 1);
  const std::string id = std::to_string(agent["id"].get<int64_t>());

  // The default four nodes: question, retrieve, llm, output.
  ollama_->Script(200, R"({"response":"石蕊变红"})");
  r = Post(Base("/agents/" + id + "/run"), {{"input", "酸的性质"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json run = r.Json();
  ASSERT_EQ(run["node_results"].size(), 4u);
  // Results are in node order: the first repeats the input, and the second holds the text
  // retrieved from the agent's library, here the slice about litmus.
  EXPECT_EQ(run["node_results"][0]["output"], "酸的性质");
  EXPECT_NE(run["node_results"][1]["output"].get<std::string>().find("酸能使石蕊变红"),
            std::string::npos);
  EXPECT_EQ(run["output"], "石蕊变红");
  // The model receives the agent's own prompt, then the question, then the retrieved material,
  // whose first slice begins with its code.
  EXPECT_TRUE(
      ollama_->Calls().back().prompt.starts_with("依据知识库回答\n\n问题：酸的性质\n\n资料：\nD"));

  // Shared with all: another teacher runs it; the owner sees every run, the other only his own.
  ollama_->Script(200, R"({"response":"答"})");
  EXPECT_EQ(Post(Base("/agents/" + id + "/run"), {{"input", "再问"}}, other_).status, 200);
  // Two runs exist by now, the owner's and the other teacher's, and the owner's list shows both.
  EXPECT_EQ(Get(Base("/agents/" + id + "/runs"), teacher_).Json()["items"].size(), 2u);
  const json mine = Get(Base("/agents/" + id + "/runs"), other_).Json()["items"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["input"], "再问");

  // A run failing at its second llm node answers 502 with the results so far and stores nothing.
  r = Post(Base("/agents"),
           {{"name", "两步"},
            {"create_mode", "workflow"},
            {"workflow",
             {{"nodes", json::array({{{"id", "a"}, {"type", "llm"}, {"prompt", "一"}},
                                     {{"id", "x"}, {"type", "summary"}},
                                     {{"id", "b"}, {"type", "llm"}, {"prompt", "二"}},
                                     {{"id", "o"}, {"type", "output"}}})}}}},
           teacher_);
  const std::string two = std::to_string(r.Json()["id"].get<int64_t>());
  // Scripted replies are used up in order, so the first model call of the run succeeds and the
  // second gets the 500.
  ollama_->Script(200, R"({"response":"第一步"})");
  ollama_->Script(500, "busy");
  r = Post(Base("/agents/" + two + "/run"), {{"input", "题"}}, teacher_);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "ollama generate: busy");
  EXPECT_EQ(r.Json()["node_results"].size(), 2u);
  EXPECT_EQ(Get(Base("/agents/" + two + "/runs"), teacher_).Json()["items"].size(), 0u);

  // A personal agent is not there for others.
  r = Post(Base("/agents"), {{"name", "私人"}}, teacher_);
  // Created from a name alone, the agent takes the defaults checked below: the "llm" mode, and
  // visible to its owner only.
  const std::string own = std::to_string(r.Json()["id"].get<int64_t>());
  EXPECT_EQ(r.Json()["create_mode"], "llm");
  EXPECT_EQ(r.Json()["visibility"], "self");
  EXPECT_EQ(Err(Get(Base("/agents/" + own + "/runs"), other_)), "智能体不存在");
  EXPECT_EQ(Err(Post(Base("/agents/" + own + "/run"), {{"input", "x"}}, other_)), "智能体不存在");
  EXPECT_EQ(Err(Post(Base("/agents"), {{"name", "  "}}, teacher_)), "请填写智能体名称");
}

// A server with the teaching assistant's settings of a suite.
class TeachBuddyServer : public testing::ServerSuite {
 protected:
  // The file uploaded into a new personal library of the suite's teacher: the upload's reply.
  static HttpResult UploadToNewLibrary(const std::string& file, const std::string& content) {
    // The paths are spelled out because this class does not derive from TeachBuddyApi and has none
    // of its helpers.
    const std::string base = "/api/v1/teach-buddy/libraries";
    const HttpResult lib = Post(base, {{"name", "化学"}, {"scope", "personal"}}, teacher_);
    EXPECT_EQ(lib.status, 200) << lib.body;
    httpclient::Multipart form;
    form.AddFile("file", file, content);
    // If the library was not created, value() yields 0 for the missing id instead of throwing, so
    // the caller still gets an upload reply to report.
    return SendRaw("POST",
                   base + "/" + std::to_string(lib.Json().value("id", int64_t{0})) + "/documents",
                   form.Body(), form.ContentType(), teacher_);
  }
};

// The model switch off: the model's routes refuse before reading their path or body, an upload
// is sliced by rules with no model call, and the status says so.
class TeachBuddyModelOff : public TeachBuddyServer {
 public:
  // The fake is configured even though the switch is off, so that a model call made by mistake is
  // recorded and can be asserted against.
  static void SetUpTestSuite() {
    ollama_ = new testing::FakeOllama();
    StartServer({.extra_yaml = "teach_buddy:\n  enabled: false\n  ollama_base_url: \"" +
                               ollama_->BaseURL() + "\"\n  timeout_sec: 10\n"});
    minio_ = new s3::Client(testing::TestS3Config());
    ASSERT_TRUE(testing::EnsureBucket(*minio_, "uploads"));
  }
  static void TearDownTestSuite() {
    StopServer();
    delete minio_;
    delete ollama_;
  }

 protected:
  static inline testing::FakeOllama* ollama_ = nullptr;
  static inline s3::Client* minio_ = nullptr;
};

TEST_F(TeachBuddyModelOff, ModelRoutesRefuseAndUploadsUseTheRules) {
  const std::string base = "/api/v1/teach-buddy";
  EXPECT_EQ(Get(base + "/status", teacher_).body,
            R"({"model_enabled":false,"can_manage":true,"can_view":true})");
  const HttpResult up =
      UploadToNewLibrary("notes.md", "## 实验目的\n观察酸碱中和\n\n## 实验器材\n烧杯 试管");
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(up.Json()["process_mode"], "rule");
  const int64_t doc = up.Json()["document_id"];
  EXPECT_GE(up.Json()["slice_count"].get<int>(), 1);
  // The slices are stored with null vectors: with the switch off, embedding is skipped as well as
  // structuring.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FILTER (WHERE embedding IS NOT NULL) FROM teach_slices "
                          "WHERE document_id = $1",
                          doc)[0]
                .as<int64_t>(),
            0);

  const std::string refusal =
      R"({"error":"教学 Buddy 的模型能力未开启","code":"feature_disabled","feature":"teach_buddy"})";
  const std::string d = std::to_string(doc);
  // Several of these requests are bad in themselves: an id that is not a number, bodies without
  // their field, an agent that does not exist. Each must get the same refusal, not a 404 or a
  // complaint about a field, which shows that the switch is checked first.
  const std::vector<std::pair<std::string, json>> routes = {
      {"/documents/" + d + "/quiz", json{{"count", 3}}},
      {"/documents/" + d + "/ask", json{{"question", "什么是酸？"}}},
      {"/documents/abc/ask", json::object()},
      {"/agents/suggest", json{{"description", "帮学生理解酸碱"}}},
      {"/agents/suggest", json::object()},
      {"/agents/9999999/run", json{{"input", "酸的性质"}}},
  };
  for (const auto& [path, body] : routes) {
    const HttpResult r = Post(base + path, body, teacher_);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body, refusal) << path;
  }
  // The routes without the model still answer; the model was never called.
  EXPECT_EQ(Get(base + "/documents/" + d + "/slices", teacher_).status, 200);
  EXPECT_EQ(Post(base + "/agents", {{"name", "助手"}}, teacher_).status, 200);
  EXPECT_TRUE(ollama_->Calls().empty());
  EXPECT_TRUE(ollama_->EmbedCalls().empty());
}

// The model server unreachable: every model route answers its own text with "本地模型服务不可用"
// in place of the HTTP client's message, which goes to the log; an upload falls back to the
// rules.
class TeachBuddyModelDown : public TeachBuddyServer {
 public:
  // No fake is created, so the tear-down has just the server and the bucket client to end.
  static void SetUpTestSuite() {
    // Nothing listens on port 1 of the loopback address.
    StartServer({.extra_yaml = "teach_buddy:\n  enabled: true\n  ollama_base_url: "
                               "\"http://127.0.0.1:1\"\n  timeout_sec: 5\n"});
    minio_ = new s3::Client(testing::TestS3Config());
    ASSERT_TRUE(testing::EnsureBucket(*minio_, "uploads"));
  }
  static void TearDownTestSuite() {
    StopServer();
    delete minio_;
  }

 protected:
  static inline s3::Client* minio_ = nullptr;
};

TEST_F(TeachBuddyModelDown, ModelRoutesSayTheModelServiceIsUnavailable) {
  const std::string base = "/api/v1/teach-buddy";
  const HttpResult up =
      UploadToNewLibrary("acid.md", "## 酸\n酸能使石蕊变红\n\n## 碱\n碱能使酚酞变红");
  ASSERT_EQ(up.status, 200) << up.body;
  // The upload succeeds although the structuring call cannot connect; the rules take over.
  EXPECT_EQ(up.Json()["process_mode"], "rule");
  const std::string doc = std::to_string(up.Json()["document_id"].get<int64_t>());
  const HttpResult agent = Post(base + "/agents", {{"name", "助手"}}, teacher_);
  ASSERT_EQ(agent.status, 200) << agent.body;
  const std::string id = std::to_string(agent.Json()["id"].get<int64_t>());

  // The first three routes put their own prefix before the shared text, while an agent's run
  // returns it bare.
  const std::vector<std::tuple<std::string, json, std::string>> routes = {
      {"/documents/" + doc + "/quiz", json::object(), "生成测评失败: 本地模型服务不可用"},
      {"/documents/" + doc + "/ask", {{"question", "酸的性质"}}, "回答失败: 本地模型服务不可用"},
      {"/agents/suggest", {{"description", "帮学生理解酸碱"}}, "生成失败: 本地模型服务不可用"},
      {"/agents/" + id + "/run", {{"input", "酸的性质"}}, "本地模型服务不可用"},
  };
  for (const auto& [path, body, text] : routes) {
    const HttpResult r = Post(base + path, body, teacher_);
    EXPECT_EQ(r.status, 502) << path;
    EXPECT_EQ(Err(r), text) << path << " " << r.body;
    // The whole body is searched, not just the error text, so the client's message must not slip
    // out through another field such as the node results either.
    EXPECT_EQ(r.body.find("port 1"), std::string::npos) << r.body;
  }
  // The failed node is listed too, with the same replacement text as its output.
  const json run = Post(base + "/agents/" + id + "/run", {{"input", "x"}}, teacher_).Json();
  EXPECT_EQ(run["node_results"].back()["output"], "本地模型服务不可用");
  // The cause is in the log.
  EXPECT_NE(Srv().Log().find("127.0.0.1 port 1"), std::string::npos) << Srv().Log();
}

}  // namespace
}  // namespace orvella
