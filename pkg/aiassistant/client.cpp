/*
 * Turns typed calls into HTTP requests to the assistant service and its replies into a JSON
 * object, a report document or an open event stream. Each operation builds its request with Base
 * and sends it through Exchange, either directly or by way of PostJSON or Stream. Exchange deals
 * with failures of the transport; a reply with a status of 400 or more is refused afterwards with
 * the service's own text. The client keeps only the address and the time-out, both set by the
 * constructor and left alone by the operations.
 */
#include "pkg/aiassistant/client.h"

#include "pkg/text/header_params.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"

namespace orvella::aiassistant {
namespace {

using ojson = nlohmann::ordered_json;

// The refusal prefixes of the operations.
constexpr std::string_view kAssistant = "ai assistant: ";
constexpr std::string_view kReport = "report word: ";
constexpr std::string_view kHealth = "ai assistant health: ";

// Joins prefix, status and trimmed body: "report word: HTTP ", 503 and " busy " give "report word:
// HTTP 503: busy". Callers add the "HTTP " themselves.
std::string Refusal(std::string_view prefix, const httpclient::Response& res) {
  return std::string(prefix) + std::to_string(res.status) + ": " + text::TrimSpace(res.body);
}

// Runs the call of `path`, whose transport failures (no reply, or none in time) become the
// operation's text "<prefix>service unavailable"; the HTTP client's message, address and port
// included, goes to the log only.
template <typename F>
auto Exchange(std::string_view prefix, const std::string& path, F&& f) -> decltype(f()) {
  // Only exceptions are handled here. A reply with an error status returns normally, so each
  // caller has to check the status itself.
  try {
    return f();
  } catch (const httpclient::TransportError& e) {
    log::Warn("ai assistant unreachable", {{"path", path}, {"error", std::string(e.what())}});
    throw Error(std::string(prefix) + kUnavailable);
  } catch (const httpclient::Aborted& e) {
    // A cancelled call keeps its own text, without prefix or log entry, since the service did not
    // fail.
    throw Error(e.what());
  }
}

ojson ObjectReply(const httpclient::Response& res) {
  // The false argument turns off parse exceptions: broken text comes back as a discarded value,
  // which must be tested before any other use. A valid reply such as [1] or null passes that test
  // and is refused by the next one.
  ojson j = ojson::parse(res.body, nullptr, false);
  if (j.is_discarded()) throw Error("ai assistant: reply is not JSON");
  if (!j.is_object()) throw Error("ai assistant: reply is not a JSON object");
  return j;
}

// The body shared by the two lesson operations. ordered_json writes the keys in the order they are
// set here.
ojson TextGen(const std::string& experiment_name, const std::string& subject,
              const std::string& topic) {
  ojson b;
  b["experiment_name"] = experiment_name;
  b["subject"] = subject;
  b["topic"] = topic;
  return b;
}

}  // namespace

// White space goes first, as a trailing blank would hide the slashes: "base// " becomes "base".
// Every path added later begins with "/", so the joined URL has a single slash there.
Client::Client(std::string base_url, int64_t timeout_sec)
    : base_url_(text::TrimSpace(base_url)),
      timeout_(timeout_sec > 0 ? timeout_sec : kDefaultTimeoutSec) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

httpclient::Request Client::Base(std::string method, const std::string& path,
                                 const CancelCheck& cancelled) const {
  httpclient::Request req;
  req.method = std::move(method);
  req.url = base_url_ + path;
  req.timeout = timeout_;
  // An empty std::function throws when called, so the check is handed on only if the caller gave
  // one.
  if (cancelled) req.cancelled = cancelled;
  return req;
}

// Starts a call whose reply is read piece by piece. The path is passed beside the request only for
// the log entry of a failed start.
std::unique_ptr<httpclient::Call> Client::Stream(httpclient::Request req,
                                                 const std::string& path) const {
  req.headers.emplace_back("Accept", "text/event-stream");
  // The request is moved into the call, so headers have to be added before this line.
  auto call = std::make_unique<httpclient::Call>(std::move(req));
  const bool streams = Exchange(kAssistant, path, [&] { return call->Start(); });
  // Both a start that reports false and an error status end in the refusal; the exception then
  // destroys the call. On success ownership passes to the caller, who reads the body from it.
  if (!streams || call->response().status >= 400) {
    throw Error(Refusal(std::string(kAssistant) + "HTTP ", call->response()));
  }
  return call;
}

std::unique_ptr<httpclient::Call> Client::ChatStream(const ChatRequest& r,
                                                     const CancelCheck& cancelled) const {
  ojson b;
  b["message"] = r.message;
  b["mode"] = r.mode;
  b["experiment_name"] = r.experiment_name;
  b["subject"] = r.subject;
  // Without a value the key is absent, rather than null or 0.
  if (r.session_id) b["session_id"] = *r.session_id;
  b["enable_tts"] = r.enable_tts;
  b["image_base64"] = r.image_base64;
  httpclient::Request req = Base("POST", "/v1/chat/sse", cancelled);
  req.headers.emplace_back("Content-Type", "application/json");
  // With the replace handler, invalid UTF-8 in the message becomes U+FFFD; the default handler
  // would throw and lose the whole request.
  req.body = b.dump(-1, ' ', false, ojson::error_handler_t::replace);
  return Stream(std::move(req), "/v1/chat/sse");
}

std::unique_ptr<httpclient::Call> Client::VoiceStream(
    const std::string& audio, const std::string& file_name,
    const std::vector<std::pair<std::string, std::string>>& fields,
    const CancelCheck& cancelled) const {
  httpclient::Multipart form;
  // The audio part comes first, then the fields in the caller's order; a repeated name is added
  // again, not merged.
  form.AddFile("audio", file_name, audio);
  for (const auto& [k, v] : fields) form.AddField(k, v);
  httpclient::Request req = Base("POST", "/v1/voice/sse", cancelled);
  form.Apply(req);
  return Stream(std::move(req), "/v1/voice/sse");
}

// The common path of the calls that send JSON and expect a JSON object. Its errors carry the
// general assistant prefix, so an operation with its own prefix cannot use it.
ojson Client::PostJSON(const std::string& path, const ojson& body,
                       const CancelCheck& cancelled) const {
  httpclient::Request req = Base("POST", path, cancelled);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = body.dump(-1, ' ', false, ojson::error_handler_t::replace);
  const httpclient::Response res = Exchange(kAssistant, path, [&] { return httpclient::Do(req); });
  if (res.status >= 400) throw Error(Refusal(std::string(kAssistant) + "HTTP ", res));
  return ObjectReply(res);
}

ojson Client::VisionAnalyze(const std::string& image_base64, const std::string& mode,
                            const std::string& experiment_name, const std::string& subject,
                            const CancelCheck& cancelled) const {
  ojson b;
  b["image_base64"] = image_base64;
  b["mode"] = mode;
  b["experiment_name"] = experiment_name;
  b["subject"] = subject;
  return PostJSON("/v1/vision/analyze", b, cancelled);
}

// Sends its request itself instead of using PostJSON, because the successful reply is a document,
// not JSON, and errors need the report prefix.
ReportDocument Client::ReportWord(const std::string& experiment_name, const std::string& subject,
                                  const std::string& extra_notes,
                                  const CancelCheck& cancelled) const {
  ojson b;
  b["experiment_name"] = experiment_name;
  b["subject"] = subject;
  b["extra_notes"] = extra_notes;
  httpclient::Request req = Base("POST", "/v1/report/word", cancelled);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = b.dump(-1, ' ', false, ojson::error_handler_t::replace);
  httpclient::Response res =
      Exchange(kReport, "/v1/report/word", [&] { return httpclient::Do(req); });
  if (res.status >= 400) throw Error(Refusal(std::string(kReport) + "HTTP ", res));
  // Moving the body leaves the headers untouched, so the file name can still be read after it.
  return {std::move(res.body), DispositionFileName(res.headers.Get("Content-Disposition"))};
}

ojson Client::LessonVariants(const std::string& experiment_name, const std::string& subject,
                             const std::string& topic, const CancelCheck& cancelled) const {
  return PostJSON("/v1/lesson/variants", TextGen(experiment_name, subject, topic), cancelled);
}

ojson Client::Interdisciplinary(const std::string& experiment_name, const std::string& subject,
                                const std::string& topic, const CancelCheck& cancelled) const {
  return PostJSON("/v1/lesson/interdisciplinary", TextGen(experiment_name, subject, topic),
                  cancelled);
}

ojson Client::Health(const CancelCheck& cancelled) const {
  const httpclient::Request req = Base("GET", "/health", cancelled);
  const httpclient::Response res =
      Exchange(kHealth, "/health", [&] { return httpclient::Do(req); });
  // An error status is refused before the body is parsed, so a plain-text error page is reported
  // as such and not as "reply is not JSON".
  if (res.status >= 400) throw Error(Refusal(std::string(kHealth) + "HTTP ", res));
  return ObjectReply(res);
}

// Prefers the extended parameter: with filename="a.docx" and filename*=UTF-8''b.docx the result is
// "b.docx".
std::string DispositionFileName(const std::string& header) {
  if (std::optional<std::string> ext = text::HeaderParam(header, "filename*")) {
    std::optional<std::string> name = text::DecodeExtValue(*ext);
    // A value that fails to decode, or is blank once trimmed, does not end the search; the plain
    // parameter is tried next.
    if (name && !text::TrimSpace(*name).empty()) return text::TrimSpace(*name);
  }
  if (std::optional<std::string> name = text::HeaderParam(header, "filename")) {
    return text::TrimSpace(*name);
  }
  return "report.docx";
}

}  // namespace orvella::aiassistant
