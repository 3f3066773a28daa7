// The terminals' AI assistant relay over HTTP against the service fake: chat and voice relayed
// as event streams with the session's experiment and ID, image analysis, the report document,
// lesson texts and health; the guard's, the switches' and the bodies' refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/httpclient/httpclient.h"
#include "tests/fakes/ai_assistant.h"
#include "tests/harness/suites.h"

namespace orvella {
namespace {

using nlohmann::json;
using testing::FakeAIAssistant;
using testing::HttpResult;

constexpr char kBase[] = "/api/v1/device/ai-assistant";

// Takes the route after the common prefix, leading slash included: "/vision" gives
// "/api/v1/device/ai-assistant/vision".
std::string Path(const std::string& rest) { return std::string(kBase) + rest; }

// One server and one fake serve the whole suite, so whatever a test sets on the fake outlives that
// test. Tests that change a reply do it after the calls that need the default one, or set the
// value again themselves.
class AIAssistantRelay : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    fake_ = new FakeAIAssistant();
    // The base URL ends in two extra slashes on purpose: the tests look requests up under exact
    // paths such as "/v1/chat/sse", so the server has to join the two without doubling a slash.
    StartServer({.extra_yaml = "ai_assistant:\n  enabled: true\n  base_url: \"" + fake_->BaseURL() +
                               "//\"\n  request_timeout_sec: 5\n"});
  }
  static void TearDownTestSuite() {
    // The server goes first because it relays to the fake; deleting the fake earlier would leave a
    // running server pointing at a service that is gone.
    StopServer();
    delete fake_;
  }

 protected:
  // The last request the fake got on `path`.
  static FakeAIAssistant::Request Last(const std::string& path) {
    // Later matches overwrite earlier ones, so the newest request on the path wins. When nothing
    // matched, a default-built Request comes back, and the mistake shows in the caller's
    // comparison rather than here.
    FakeAIAssistant::Request last;
    for (const auto& r : fake_->Requests()) {
      if (r.path == path) last = r;
    }
    return last;
  }
  static HttpResult Voice(const std::string& device, const std::string& audio,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
    httpclient::Multipart form;
    // Lets one helper build three forms: audio with or without fields has a file part, empty audio
    // with fields has no file part at all, and empty audio without fields has a file part of zero
    // bytes. The last two lead to different refusals.
    if (!audio.empty() || fields.empty()) form.AddFile("audio", "q.webm", audio, "audio/webm");
    for (const auto& [k, v] : fields) form.AddField(k, v);
    return SendRaw("POST", Path("/voice/sse"), form.Body(), form.ContentType(),
                   testing::TerminalHeaders(device));
  }
  // What the fake streams by default: first an event describing the request it received, then
  // three paced events. Comparing a whole reply with this shows that the relay neither drops, adds
  // nor reframes anything.
  static std::string Stream(const std::string& first_data) {
    return "event: request\ndata: " + first_data + "\n\n" + FakeAIAssistant::PacedEvents(3);
  }

  // Static because the suite-level set-up and tear-down are static and run once, outside any test
  // object; the suite owns the pointer.
  static inline FakeAIAssistant* fake_ = nullptr;
};

TEST_F(AIAssistantRelay, ChatRelaysTheStreamWithTheSessionsExperiment) {
  const testing::Classroom room = MakeClassroom({.seats = 1});
  const httpclient::Headers terminal = testing::TerminalHeaders(room.devices[0]);
  // Just the message is sent. The mode, experiment name, subject, session ID and the two remaining
  // keys seen in the forwarded body are filled in by the server.
  HttpResult r = Post(Path("/chat/sse"), {{"message", "为什么会变色？"}}, terminal);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.headers.Get("Cache-Control"), "no-cache");
  // This header tells an nginx proxy in front of the server not to buffer the reply; with
  // buffering, the events would reach the terminal in lumps instead of as they happen.
  EXPECT_EQ(r.headers.Get("X-Accel-Buffering"), "no");
  const FakeAIAssistant::Request sent = Last("/v1/chat/sse");
  const std::string body = R"({"message":"为什么会变色？","mode":"chat","experiment_name":"实验",)"
                           R"("subject":"","session_id":)" +
                           std::to_string(room.session) +
                           R"(,"enable_tts":false,"image_base64":""})";
  // A comparison of text, not of parsed JSON, so it also fixes the key order, the unescaped
  // Chinese characters and the bare number used for the session ID.
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(sent.Header("Accept"), "text/event-stream");
  // The terminal authenticates to this server with its own credentials, and they must not travel
  // on to the service.
  EXPECT_EQ(sent.Header("Authorization"), "");
  // The service's bytes, unchanged.
  EXPECT_EQ(r.body,
            Stream(R"({"bytes":)" + std::to_string(body.size()) + R"(,"body":)" + body + "}"));

  // Without a running session: no session ID, no experiment name.
  const std::string loose = testing::TerminalID("ailoose", "1");
  // Registered with no seat, so no running session can be found for it; the assistant still
  // answers, just without the session's context.
  testing::RegisterTerminal(Store(), loose, std::nullopt);
  // 8000 characters is the longest message accepted; the refusals below send 8001 and get "invalid
  // request". The mode given here also has to survive instead of being replaced by "chat".
  r = Post(Path("/chat/sse"), {{"message", std::string(8000, 'a')}, {"mode", "explain"}},
           testing::TerminalHeaders(loose));
  EXPECT_EQ(r.status, 200);
  const json loose_sent = json::parse(Last("/v1/chat/sse").body);
  EXPECT_FALSE(loose_sent.contains("session_id"));
  EXPECT_EQ(loose_sent["experiment_name"], "");
  EXPECT_EQ(loose_sent["mode"], "explain");

  // Refusals.
  EXPECT_EQ(Err(Post(Path("/chat/sse"), {{"message", std::string(8001, 'a')}}, terminal)),
            "invalid request");
  EXPECT_EQ(Err(Post(Path("/chat/sse"), {{"message", ""}}, terminal)), "invalid request");
  r = Post(Path("/chat/sse"), {{"message", "x"}}, {});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  // The service's own status does not become the terminal's: a 503 there is a 502 here, with the
  // number and the text kept in the error. The newline at the end of "busy" is trimmed off.
  fake_->SetReply("/v1/chat/sse", 503, "busy\n");
  r = Post(Path("/chat/sse"), {{"message", "x"}}, terminal);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "ai assistant: HTTP 503: busy");
}

TEST_F(AIAssistantRelay, TheSessionsSwitchIsHonoured) {
  // An exam whose switch was never set on refuses the assistant; set on, it serves.
  const testing::Classroom exam = MakeClassroom({.seats = 1, .prefix = "aiexam", .type = "exam"});
  const httpclient::Headers terminal = testing::TerminalHeaders(exam.devices[0]);
  HttpResult r =
      Post(Path("/vision"), {{"image_base64", "aGVsbG8gd29ybGQ="}, {"mode", "ocr"}}, terminal);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "ai_assistant_off");
  // Written straight to the database between two identical requests. The second one succeeds, so
  // the switch has to be read afresh for a request and not remembered from the refusal before it.
  Db().Exec("UPDATE sessions SET ai_assistant_enabled = true WHERE id = $1", exam.session);
  EXPECT_EQ(Post(Path("/vision"), {{"image_base64", "aGVsbG8gd29ybGQ="}, {"mode", "ocr"}}, terminal)
                .status,
            200);
  // A lesson switched off.
  const testing::Classroom lesson = MakeClassroom({.seats = 1, .prefix = "aioff"});
  // A lesson starts with the assistant on, as the chat test relies on, so it has to be turned off
  // here. The health route is asked to show that it obeys the switch too.
  Db().Exec("UPDATE sessions SET ai_assistant_enabled = false WHERE id = $1", lesson.session);
  EXPECT_EQ(Err(Get(Path("/health"), testing::TerminalHeaders(lesson.devices[0]))),
            "ai_assistant_off");
}

TEST_F(AIAssistantRelay, VoiceIsRelayedWithItsFields) {
  const testing::Classroom room = MakeClassroom({.seats = 1, .prefix = "aivoice"});
  const std::string device = room.devices[0];
  // No mode is sent, "1" stands for true and the subject has blanks around it. The forwarded form
  // must hold "chat", "true" and the trimmed subject, plus the experiment name taken from the
  // session.
  HttpResult r = Voice(device, "OPUS-bytes", {{"enable_tts", "1"}, {"subject", " 化学 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/event-stream");
  const FakeAIAssistant::Request sent = Last("/v1/voice/sse");
  // For voice the fake reports just the size of the body it got, because a multipart body with
  // audio cannot be echoed as JSON text.
  EXPECT_EQ(r.body, Stream(R"({"bytes":)" + std::to_string(sent.body.size()) + "}"));
  EXPECT_NE(sent.body.find("filename=\"q.webm\""), std::string::npos);
  EXPECT_NE(sent.body.find("OPUS-bytes"), std::string::npos);
  // Each string covers the end of a part's header, the blank line and the value up to its line
  // break, so a value with anything left around it would not match.
  for (const std::string field :
       {"name=\"mode\"\r\n\r\nchat\r\n", "name=\"experiment_name\"\r\n\r\n实验\r\n",
        "name=\"subject\"\r\n\r\n化学\r\n", "name=\"enable_tts\"\r\n\r\ntrue\r\n"}) {
    EXPECT_NE(sent.body.find(field), std::string::npos) << field;
  }
  // Unlike chat, the voice form carries no session ID, even though this terminal sits in a running
  // session.
  EXPECT_EQ(sent.body.find("session_id"), std::string::npos);
  // The flag is not trimmed as the subject is: " true" with its leading blank counts as false, and
  // the request is still served.
  ASSERT_EQ(Voice(device, "x", {{"enable_tts", " true"}}).status, 200);
  EXPECT_NE(Last("/v1/voice/sse").body.find("name=\"enable_tts\"\r\n\r\nfalse\r\n"),
            std::string::npos);

  // A form without the file part and a form whose file part is empty are told apart: the first
  // gets "audio required", the second "empty audio".
  EXPECT_EQ(Err(Voice(device, "", {{"mode", "chat"}})), "audio required");
  EXPECT_EQ(Err(Voice(device, "", {})), "empty audio");
  fake_->SetReply("/v1/voice/sse", 500, "voice down");
  r = Voice(device, "x", {});
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "ai assistant: HTTP 500: voice down");
}

TEST_F(AIAssistantRelay, ImageReportLessonTextsAndHealth) {
  const std::string device = MakeClassroom({.seats = 1, .prefix = "aijson"}).devices[0];
  const httpclient::Headers terminal = testing::TerminalHeaders(device);
  // Nine characters are refused and ten are accepted below. The ten are not a whole number of
  // base64 groups of four, so they pass on length and are not decoded first.
  EXPECT_EQ(Err(Post(Path("/vision"), {{"image_base64", "123456789"}, {"mode", "ocr"}}, terminal)),
            "invalid request");
  HttpResult r = Post(Path("/vision"), {{"image_base64", "1234567890"}, {"mode", "ocr"}}, terminal);
  EXPECT_EQ(r.status, 200);
  // The route's name differs from the service's path, and the experiment name was not in the
  // request: it comes from the terminal's session.
  EXPECT_EQ(json::parse(Last("/v1/vision/analyze").body)["experiment_name"], "实验");
  EXPECT_EQ(r.Json()["analysis"], "fake vision");

  r = Post(Path("/report/word"), {{"experiment_name", "酸碱中和"}, {"extra_notes", "n"}}, terminal);
  EXPECT_EQ(r.status, 200);
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
  // written in one piece, "\x04" would swallow the "fa" of "fake".
  EXPECT_EQ(r.body, std::string("PK\x03\x04", 4) + "fake-docx");
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"exp.docx\"");
  EXPECT_EQ(r.headers.Get("Content-Type"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // Here the terminal's own experiment name is passed on, not the session's, and a subject left
  // out is sent as an empty string.
  EXPECT_EQ(Last("/v1/report/word").body,
            R"({"experiment_name":"酸碱中和","subject":"","extra_notes":"n"})");
  // The name holds a backslash, a tab, a slash and a semicolon; all four are gone from the name
  // the terminal gets, while its dots stay. So "..\evil", tab, "/x;.docx" becomes "..evilx.docx".
  fake_->SetReportDisposition("attachment; filename=\"..\\evil\t/x;.docx\"");
  EXPECT_EQ(Post(Path("/report/word"), {{"experiment_name", "e"}}, terminal)
                .headers.Get("Content-Disposition"),
            "attachment; filename=\"..evilx.docx\"");
  // With no Content-Disposition from the service at all, the download falls back to "report.docx".
  fake_->SetReportDisposition(std::nullopt);
  EXPECT_EQ(Post(Path("/report/word"), {{"experiment_name", "e"}}, terminal)
                .headers.Get("Content-Disposition"),
            "attachment; filename=\"report.docx\"");
  EXPECT_EQ(Err(Post(Path("/report/word"), {{"experiment_name", std::string(257, 'e')}}, terminal)),
            "invalid request");

  r = Post(Path("/lesson-variants"), {{"experiment_name", "e"}, {"topic", "t"}}, terminal);
  EXPECT_EQ(r.body,
            R"({"kind":"variants","request":{"experiment_name":"e","subject":"","topic":"t"}})");
  r = Post(Path("/interdisciplinary"), {{"experiment_name", "e"}}, terminal);
  EXPECT_EQ(r.Json()["kind"], "interdisciplinary");
  r = Get(Path("/health"), terminal);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  EXPECT_EQ(Last("/health").method, "GET");
}

// The report's file name as the service gives it in its Content-Disposition: the RFC 5987 form
// "filename*" (UTF-8 or ISO-8859-1) before the plain one, and parameters after the name no part
// of it.
TEST_F(AIAssistantRelay, TheReportKeepsTheServicesFileName) {
  const std::string device = MakeClassroom({.seats = 1, .prefix = "ainame"}).devices[0];
  // The table covers the charset name in either case, a language tag between the apostrophes, and
  // Latin-1 turned into UTF-8: byte E9 becomes "é". A semicolon inside quotes does not end the
  // name but is dropped from it, so "a;b.docx" gives "ab.docx". "%E5%AE" is two bytes of a
  // three-byte character and so does not decode.
  const struct {
    std::string upstream;
    std::string name;
  } cases[] = {
      {"attachment; filename=\"report.docx\"; "
       "filename*=UTF-8''%E5%AE%9E%E9%AA%8C%E6%8A%A5%E5%91%8A.docx",
       "实验报告.docx"},
      {"attachment; filename*=utf-8'zh-CN'%E6%8A%A5%E5%91%8A%201.docx; filename=\"r.docx\"",
       "报告 1.docx"},
      {"attachment; filename*=iso-8859-1'en'caf%E9.docx", "café.docx"},
      {"attachment; filename=\"exp.docx\"; size=2048", "exp.docx"},
      {"attachment; filename=exp.docx; size=2048", "exp.docx"},
      {"attachment; filename=\"a;b.docx\"; creation-date=\"Wed, 12 Feb 1997\"", "ab.docx"},
      // A form that does not decode to UTF-8 leaves the plain name.
      {"attachment; filename*=UTF-8''%E5%AE.docx; filename=\"plain.docx\"", "plain.docx"},
      {"attachment; size=10", "report.docx"},
  };
  for (const auto& c : cases) {
    fake_->SetReportDisposition(c.upstream);
    const HttpResult r =
        Post(Path("/report/word"), {{"experiment_name", "e"}}, testing::TerminalHeaders(device));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"" + c.name + "\"")
        << c.upstream;
  }
  // Puts back the name that the test of the report document expects without setting it, so that
  // test passes even when it runs after this one.
  fake_->SetReportDisposition("attachment; filename=\"exp.docx\"");
}

// The assistant is switched on and has an address, so requests get past the server's own checks
// and fail when it tries to connect.
class AIAssistantDown : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    // Nothing listens on port 1 of the loopback address.
    StartServer(
        {.extra_yaml = "ai_assistant:\n  enabled: true\n  base_url: \"http://127.0.0.1:1\"\n"});
  }
};

TEST_F(AIAssistantDown, EveryRouteSaysTheServiceIsUnavailable) {
  const std::string device = MakeClassroom({.seats = 1, .prefix = "aidown"}).devices[0];
  const httpclient::Headers terminal = testing::TerminalHeaders(device);
  httpclient::Multipart voice;
  voice.AddFile("audio", "q.webm", "OPUS", "audio/webm");
  // The requests are sent while this list is being built, in the order written; each reply is kept
  // beside the error text expected for it. Health and the report have their own prefixes, the
  // other routes share one.
  const std::vector<std::pair<HttpResult, std::string>> replies = {
      {Get(Path("/health"), terminal), "ai assistant health: service unavailable"},
      {Post(Path("/chat/sse"), {{"message", "x"}}, terminal), "ai assistant: service unavailable"},
      {SendRaw("POST", Path("/voice/sse"), voice.Body(), voice.ContentType(), terminal),
       "ai assistant: service unavailable"},
      {Post(Path("/vision"), {{"image_base64", "1234567890"}, {"mode", "ocr"}}, terminal),
       "ai assistant: service unavailable"},
      {Post(Path("/report/word"), {{"experiment_name", "e"}}, terminal),
       "report word: service unavailable"},
      {Post(Path("/lesson-variants"), {{"experiment_name", "e"}}, terminal),
       "ai assistant: service unavailable"},
      {Post(Path("/interdisciplinary"), {{"experiment_name", "e"}}, terminal),
       "ai assistant: service unavailable"},
  };
  for (const auto& [r, text] : replies) {
    EXPECT_EQ(r.status, 502) << text;
    // Comparing the entire body shows that the terminal is told nothing beyond the general text;
    // the address that failed appears in the server's log instead.
    EXPECT_EQ(r.body, json({{"error", text}}).dump());
  }
  // The cause is in the log.
  EXPECT_NE(Srv().Log().find("127.0.0.1 port 1"), std::string::npos) << Srv().Log();
}

// The switch is on but the base URL is just blanks, which counts as no address, so the assistant
// is disabled as a whole.
class AIAssistantDisabled : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.extra_yaml = "ai_assistant:\n  enabled: true\n  base_url: \"  \"\n"});
  }
};

TEST_F(AIAssistantDisabled, EveryRouteAnswers503) {
  const std::string device = MakeClassroom({.seats = 1, .prefix = "aidis"}).devices[0];
  const httpclient::Headers terminal = testing::TerminalHeaders(device);
  // The same small body goes to all six routes although it suits few of them, and voice does not
  // even get a form. A 503 rather than a 400 shows that the disabled check comes before the body
  // is looked at.
  for (const std::string rest : {"/chat/sse", "/voice/sse", "/vision", "/report/word",
                                 "/lesson-variants", "/interdisciplinary"}) {
    const HttpResult r = Post(Path(rest), {{"message", "x"}}, terminal);
    EXPECT_EQ(r.status, 503) << rest;
    EXPECT_EQ(Err(r), "ai_assistant_disabled") << rest;
  }
  EXPECT_EQ(Err(Get(Path("/health"), terminal)), "ai_assistant_disabled");
  // With both reasons to refuse present, the terminal's own status wins: the device check runs
  // before the check whether the assistant is configured.
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", device);
  EXPECT_EQ(Err(Get(Path("/health"), terminal)), "device_disabled");
}

// A stream that outlasts the configured time-out is cut there: the terminal gets what came
// before it, the relay's task ends and the server serves on.
class AIAssistantDeadline : public testing::ServerSuite {
 public:
  static void SetUpTestSuite() {
    fake_ = new FakeAIAssistant();
    // 600 events 50 ms apart: half a minute, far past the one-second deadline.
    fake_->SetPace(600, std::chrono::milliseconds(50));
    StartServer({.extra_yaml = "ai_assistant:\n  enabled: true\n  base_url: \"" + fake_->BaseURL() +
                               "\"\n  request_timeout_sec: 1\n"});
  }
  static void TearDownTestSuite() {
    StopServer();
    delete fake_;
  }

 protected:
  static inline FakeAIAssistant* fake_ = nullptr;
};

TEST_F(AIAssistantDeadline, AStreamPastItsDeadlineIsCut) {
  const std::string device = MakeClassroom({.seats = 1, .prefix = "aicut"}).devices[0];
  const httpclient::Headers terminal = testing::TerminalHeaders(device);
  const HttpResult r = Post(Path("/chat/sse"), {{"message", "慢慢说"}}, terminal);
  // The status and headers have gone out before the deadline strikes, so a cut stream still
  // answers 200; the end of the body is the sole sign of it.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/event-stream");
  ASSERT_TRUE(r.body.starts_with("event: request\ndata: ")) << r.body;
  // What arrived is the head of the whole stream, without its end.
  const size_t head = r.body.find("\n\n") + 2;
  // The first event echoes the request, so it is taken from the reply itself; the 600 events after
  // it are built locally to give the complete stream for comparison.
  const std::string whole = r.body.substr(0, head) + FakeAIAssistant::PacedEvents(600);
  // At one event per 50 ms, about twenty of the 600 fit into the one-second deadline. The exact
  // number varies, so the test asks for a shorter body that matches the whole from its start.
  EXPECT_LT(r.body.size(), whole.size());
  EXPECT_EQ(whole.substr(0, r.body.size()), r.body);
  EXPECT_EQ(r.body.find("data: {\"n\":599}"), std::string::npos);
  // The relay let go: the next call is served.
  fake_->SetReply("/v1/chat/sse", 200, "data: done\n\n");
  const HttpResult next = Post(Path("/chat/sse"), {{"message", "再说"}}, terminal);
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "data: done\n\n");
}

}  // namespace
}  // namespace orvella
