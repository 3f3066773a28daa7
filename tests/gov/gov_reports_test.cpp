// Experiment reports over HTTP on a school node: typed reports, scans transcribed by the report
// worker against the vision-model fake, confirmation, grading and the retry of a transcription.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/httpclient/httpclient.h"
#include "tests/fakes/ollama.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Adds a fake vision model and an object-store client to the server. The model's address goes into
// the server's configuration, so the fake has to be running before the server starts. The short
// interval keeps the waits for the report worker brief.
class GovReports : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ollama_ = new FakeOllama();
    s3_ = new s3::Client(TestS3Config());
    EnsureBucket(*s3_, "uploads");
    StartServer({.extra_yaml = "report_ocr:\n  enabled: true\n  ollama_base_url: \"" +
                               ollama_->BaseURL() + "\"\n  interval_sec: 1\n  timeout_sec: 5\n"});
  }
  static void TearDownTestSuite() {
    // The server has to stop first: its worker may still be calling the fake, which must not be
    // deleted under it.
    StopServer();
    delete ollama_;
    delete s3_;
  }

 protected:
  // An empty title, file name or reservation leaves that form field out altogether. The part is
  // labelled image/png whatever the name, so a refused type is recognised by the file name. The
  // student's name has outer blanks to show that it is trimmed.
  static HttpResult Scan(const std::string& file_name, const std::string& bytes,
                         const std::string& title = "显微镜观察",
                         const std::string& reservation = "") {
    httpclient::Multipart form;
    if (!title.empty()) form.AddField("title", title);
    form.AddField("student_name", " 李华 ");
    if (!reservation.empty()) form.AddField("reservation_id", reservation);
    if (!file_name.empty()) form.AddFile("file", file_name, bytes, "image/png");
    return SendRaw("POST", "/api/v1/gov/reports/scan", form.Body(), form.ContentType(), teacher_);
  }
  // Finds the report through the list and returns a null value if it is not there. Indexing that
  // null yields another null, so a comparison simply fails and an Await goes on polling.
  static json Report(int64_t id) {
    const json list = Get("/api/v1/gov/reports", teacher_).Json();
    for (const json& r : list["items"]) {
      if (r["id"] == id) return r;
    }
    return nullptr;
  }
  static HttpResult Act(int64_t id, const std::string& what, const json& body) {
    return Post("/api/v1/gov/reports/" + std::to_string(id) + "/" + what, body, teacher_);
  }

  static inline FakeOllama* ollama_ = nullptr;
  static inline s3::Client* s3_ = nullptr;
};

// The typed report is submitted as soon as it is created: the "graded" sent with it is ignored. It
// has no scan and is no draft, so neither retry nor confirmation applies.
TEST_F(GovReports, ATypedReportIsSubmittedAndGradedOnce) {
  HttpResult blank = Post("/api/v1/gov/reports", {{"title", " "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写报告");
  HttpResult made = Post(
      "/api/v1/gov/reports",
      {{"title", "酸碱滴定"}, {"content", "数据"}, {"status", "graded"}, {"reservation_id", 12}},
      teacher_);
  ASSERT_EQ(made.status, 200) << made.body;
  const json r = made.Json();
  // ordered_json dumps keys in the order written here, so the order of the reply's fields is
  // checked as well.
  EXPECT_EQ(made.body, nlohmann::ordered_json({{"id", r["id"]},
                                               {"reservation_id", 12},
                                               {"title", "酸碱滴定"},
                                               {"content", "数据"},
                                               {"student_name", ""},
                                               {"status", "submitted"},
                                               {"comment", ""},
                                               {"ocr_status", "none"}})
                           .dump());
  const int64_t id = r["id"].get<int64_t>();
  EXPECT_EQ(Err(Act(id, "confirm", {{"content", "x"}})), "只能确认识别草稿");
  EXPECT_EQ(Err(Act(id, "ocr-retry", json::object())), "只能重试带扫描件的报告");
  // The refused grade leaves the report as it was, which is why the next one, with the number 92,
  // succeeds.
  EXPECT_EQ(Err(Act(id, "grade", {{"score", "九十"}})), "请填写成绩");
  EXPECT_EQ(Act(id, "grade", {{"score", 92}, {"comment", "好"}}).status, 200);
  EXPECT_EQ(Err(Act(id, "grade", {{"score", 95}})), "只能批阅已确认提交的报告");
  // Still 92: the refused second grading did not overwrite the score.
  EXPECT_EQ(Report(id)["score"], 92);
  EXPECT_EQ(Report(id)["status"], "graded");
}

TEST_F(GovReports, AScanIsTranscribedIntoADraftThenConfirmedAndGraded) {
  // Set before the upload, because the worker may pick the scan up at any moment afterwards.
  ollama_->SetDefault(200, R"({"response":"细胞壁清晰可见"})");
  HttpResult up = Scan("Slide.JPEG", "image bytes", "显微镜观察", "abc");
  ASSERT_EQ(up.status, 200) << up.body;
  json r = up.Json();
  const int64_t id = r["id"].get<int64_t>();
  EXPECT_EQ(r["scan_object_key"], "gov-reports/" + std::to_string(id) + "/Slide.JPEG");
  // These states are read from the upload's own reply; a later look at the list could find the
  // worker already past "queued".
  EXPECT_EQ(r["status"], "draft");
  EXPECT_EQ(r["ocr_status"], "queued");
  EXPECT_EQ(r["student_name"], "李华");
  EXPECT_FALSE(r.contains("reservation_id"));  // not a number: none
  EXPECT_EQ(s3_->GetObject("uploads", r["scan_object_key"]), "image bytes");

  ASSERT_TRUE(Await([&] { return Report(id)["ocr_status"] == "done"; })) << Report(id).dump();
  r = Report(id);
  // The transcription fills both the editable content and ocr_text, yet the report stays a draft
  // until a person confirms it.
  EXPECT_EQ(r["content"], "细胞壁清晰可见");
  EXPECT_EQ(r["ocr_text"], "细胞壁清晰可见");
  EXPECT_EQ(r["status"], "draft");

  EXPECT_EQ(Err(Act(id, "grade", {{"score", 80}})), "只能批阅已确认提交的报告");
  EXPECT_EQ(Err(Act(id, "confirm", {{"content", "  "}})), "请确认并填写报告正文");
  // The confirmed text replaces the transcribed content and is trimmed on the way in.
  ASSERT_EQ(Act(id, "confirm", {{"content", " 细胞壁与细胞核清晰 "}}).status, 200);
  r = Report(id);
  EXPECT_EQ(r["status"], "submitted");
  EXPECT_EQ(r["content"], "细胞壁与细胞核清晰");
  EXPECT_TRUE(r.contains("confirmed_at"));
  ASSERT_EQ(Act(id, "grade", {{"score", 88}, {"comment", "观察仔细"}}).status, 200);

  // A retry makes the graded report a draft again; its score and comment stay.
  ollama_->SetDefault(200, R"({"response":"第二次识别"})");
  ASSERT_EQ(Act(id, "ocr-retry", json::object()).status, 200);
  // This wait works only if the retry has taken ocr_status off "done" before it answers; otherwise
  // it would end at once on the first transcription.
  ASSERT_TRUE(Await([&] { return Report(id)["ocr_status"] == "done"; }));
  r = Report(id);
  EXPECT_EQ(r["status"], "draft");
  // The new transcription replaces the text that had been confirmed, so the report has to be
  // confirmed again.
  EXPECT_EQ(r["content"], "第二次识别");
  EXPECT_EQ(r["score"], 88);
  EXPECT_EQ(r["comment"], "观察仔细");
}

TEST_F(GovReports, ScansAreCheckedBeforeAnythingIsStored) {
  const int64_t before = Db().QueryRow("SELECT count(*) FROM gov_reports")[0].as<int64_t>();
  struct Case {
    std::string file;
    std::string bytes;
    std::string title;
    const char* error;
  };
  // The second case sends no file part and the fourth sends one with no bytes, which give
  // different messages. The last is one byte over the limit: 12 × 1,048,576 + 1 = 12,582,913.
  const Case cases[] = {
      {"a.png", "x", "", "请填写报告标题"},
      {"", "", "标题", "请上传扫描件（图片或 PDF）"},
      {"a.pdf", "x", "标题", "识别仅支持 jpg、png、webp 扫描图"},
      {"a.png", "", "标题", "读取文件失败"},
      {"a.png", std::string((size_t{12} << 20) + 1, 'x'), "标题", "扫描件不能超过 12MB"},
  };
  for (const Case& c : cases) {
    HttpResult r = Scan(c.file, c.bytes, c.title);
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(Err(r), c.error);
  }
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM gov_reports")[0].as<int64_t>(), before);
  // Exactly 12 MiB is taken.
  EXPECT_EQ(Scan("big.webp", std::string(size_t{12} << 20, 'x')).status, 200);
}

TEST_F(GovReports, AnUnsafeFileNameGetsAKeyOfItsOwn) {
  // The hex escape ends at the "o", which is no hex digit, so the name contains a single control
  // character.
  HttpResult r = Scan("slide\x01one.png", "bytes");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string key = r.Json()["scan_object_key"];
  const std::string folder = "gov-reports/" + std::to_string(r.Json()["id"].get<int64_t>()) + "/";
  // rfind with position 0 looks at the start alone, so this checks that the key begins with the
  // report's folder.
  EXPECT_EQ(key.rfind(folder, 0), 0u) << key;
  EXPECT_EQ(key.find("slide"), std::string::npos) << key;
  // The extension survives although the rest of the name is replaced.
  EXPECT_EQ(key.substr(key.size() - 4), ".png");
  EXPECT_EQ(s3_->GetObject("uploads", key), "bytes");
}

TEST_F(GovReports, AScanWhoseKeyCannotBeStoredLeavesNothingBehind) {
  const int64_t before = Db().QueryRow("SELECT count(*) FROM gov_reports")[0].as<int64_t>();
  {
    // Lets the report be inserted and fails the update that would record its key. By then a row
    // has been written, so the failure has to undo it, along with any stored object.
    FailingWrites fail(Db(), "gov_reports", "UPDATE", "NEW.scan_object_key <> ''");
    HttpResult r = Scan("lost.png", "bytes");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "保存扫描件失败");
  }
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM gov_reports")[0].as<int64_t>(), before);
  bool any = false;
  // The failed reply gives no report id, so the whole prefix is searched for a key ending in the
  // file name.
  s3_->ListObjects("uploads", {.prefix = "gov-reports/", .recursive = true},
                   [&](const s3::ObjectInfo& o) {
                     // "/lost.png" has 9 characters; the length test keeps the subtraction from
                     // wrapping round on a shorter key, which would make substr throw.
                     if (o.key.size() >= 9 && o.key.substr(o.key.size() - 9) == "/lost.png") {
                       any = true;
                     }
                     return true;
                   });
  EXPECT_FALSE(any);
}

}  // namespace
}  // namespace orvella::testing
