/*
 * Passes terminals' requests to the outside assistant service and its answers back. An endpoint
 * starts with Prepare, which yields a client and the session context or throws 503 or 403. It then
 * reads its input and calls the client with a check for the terminal having gone. Client errors
 * become 502 through Upstream. Chat and voice hand their open call to RelaySSE, while the others
 * answer in one piece.
 */
#include <memory>
#include <optional>

#include "internal/features/terminals/aiassistant/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/ai/assistant_session.h"
#include "internal/repository/sessions/session.h"
#include "internal/runtime/config/config.h"
#include "pkg/aiassistant/client.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/multipart.h"

namespace orvella::features::terminals::aiassistant {
namespace {

namespace ai = orvella::aiassistant;

constexpr size_t kRelayChunk = 4096;

[[noreturn]] void InvalidRequest() { throw web::HttpError(400, "invalid request"); }

// The service's client, when it is switched on with an address; else 503.
ai::Client RequireClient(const config::AIAssistantConfig& cfg) {
  // An address made of blanks counts as none.
  if (!cfg.enabled || text::TrimSpace(cfg.base_url).empty()) {
    throw web::HttpError(503, "ai_assistant_disabled");
  }
  return ai::Client(cfg.base_url, cfg.request_timeout_sec);
}

// The terminal's running session; a session whose switch is off (an exam's until a teacher
// sets it on) refuses the assistant. A failed lookup counts as no session.
repository::AssistantSession SessionContext(repository::Store& store, web::Context& c) {
  std::optional<repository::AssistantSession> s;
  try {
    s = repository::GetAssistantSession(store, middleware::Terminal(c).device_id);
  } catch (const std::exception& e) {
    log::Warn("ai assistant session lookup failed", {{"error", pg::ErrorMessage(e)}});
  }
  // Having no session is not a refusal: callers get a default session and go on without its
  // context.
  if (!s) return {};
  // A stored switch wins either way. When unset, an exam gives false and any other session type
  // true.
  const bool on = s->ai_assistant_enabled.value_or(s->session_type != repository::kSessionExam);
  if (!on) throw web::HttpError(403, "ai_assistant_off");
  return *s;
}

// The guard's steps after the terminal's: the service switched on, the session's switch.
struct Ready {
  ai::Client client;
  repository::AssistantSession session;
};
Ready Prepare(const Handler& h, web::Context& c) {
  // The service check comes first, so a disabled assistant answers 503 without a session lookup.
  ai::Client client = RequireClient(h.cfg);
  return {std::move(client), SessionContext(h.store, c)};
}

// Being noreturn, it lets callers use the result after their catch block, since a failed call
// never gets that far.
[[noreturn]] void Upstream(const ai::Error& e) { throw web::HttpError(502, e.what()); }

// Relays the service's event stream: 200 with the event-stream headers, every piece (at most
// 4096 bytes) written and flushed as it arrives. A stream that breaks off, outlasts the client's
// time-out or loses its terminal just ends.
void RelaySSE(web::Context& c, std::shared_ptr<httpclient::Call> call) {
  c.SetHeader("Cache-Control", "no-cache");
  c.SetHeader("X-Accel-Buffering", "no");
  // The closure shares ownership of the call, which must stay open while the body is written.
  // Status 200 is already chosen here, so later errors are caught inside and not turned into an
  // HTTP error.
  c.Stream(200, "text/event-stream", [call](web::StreamWriter& w) {
    try {
      call->Body([&w](std::string_view chunk) {
        // A 10000-byte piece goes out as 4096, 4096 and 1808 bytes. A failed write or flush
        // returns false and drops the rest.
        for (size_t at = 0; at < chunk.size(); at += kRelayChunk) {
          if (!w.Write(chunk.substr(at, kRelayChunk)) || !w.Flush()) return false;
        }
        return true;
      });
    } catch (const httpclient::Aborted&) {
      // The terminal has gone: the service's call is closed.
    } catch (const httpclient::TransportError& e) {
      log::Info("ai assistant stream ended", {{"error", e.what()}});
    }
  });
}

}  // namespace

std::string SafeReportName(const std::string& name) {
  std::string out;
  // Unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, fall below
  // 0x20 and be dropped, losing non-ASCII names.
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7f || ch == '"' || ch == '\\' || ch == '/' || ch == ';' || ch == ',') {
      continue;
    }
    out.push_back(static_cast<char>(ch));
  }
  // Trimmed after the dropping, so a name of quotes around a blank also ends as "report.docx".
  out = text::TrimSpace(out);
  return out.empty() ? "report.docx" : out;
}

void Handler::ChatSSE(web::Context& c) const {
  Ready r = Prepare(*this, c);
  ai::ChatRequest req;
  web::Binder b(c);
  b.Text("message", req.message).Required().MaxLen(8000);
  b.Text("mode", req.mode);
  b.Text("experiment_name", req.experiment_name);
  b.Text("subject", req.subject);
  b.Bool("enable_tts", req.enable_tts);
  b.Text("image_base64", req.image_base64);
  if (!b.Ok()) InvalidRequest();
  if (req.mode.empty()) req.mode = "chat";
  if (req.experiment_name.empty()) req.experiment_name = r.session.experiment_name;
  // The default session's ID does not count as one; the request's session_id is set just for a
  // positive ID.
  if (r.session.session_id > 0) req.session_id = r.session.session_id;
  std::shared_ptr<httpclient::Call> call;
  try {
    // Opened before the answer starts, so a failure here can still be sent as 502.
    call = r.client.ChatStream(req, c.ClientGoneCheck());
  } catch (const ai::Error& e) {
    Upstream(e);
  }
  RelaySSE(c, std::move(call));
}

void Handler::VoiceSSE(web::Context& c) const {
  Ready r = Prepare(*this, c);
  const std::string content_type = c.req().Header("Content-Type");
  std::vector<web::FormPart> parts;
  // Any other content type leaves parts empty and ends below as "audio required".
  if (web::IsMultipartForm(content_type)) {
    try {
      parts = web::MultipartFormParts(content_type, c.req().body);
    } catch (const web::MultipartError&) {
      throw web::HttpError(400, "open audio failed");
    }
  }
  const web::FormPart* audio = nullptr;
  // Gives the first plain field of that name, or empty text if there is none. Parts with a file
  // name are skipped.
  auto value = [&](std::string_view name) {
    for (const web::FormPart& p : parts) {
      if (p.name && *p.name == name && !p.filename) return p.content;
    }
    return std::string();
  };
  for (const web::FormPart& p : parts) {
    // The file name is required because it is dereferenced for VoiceStream. The pointer kept here
    // points into parts, which must not change until that call.
    if (p.name && *p.name == "audio" && p.filename) {
      audio = &p;
      break;
    }
  }
  if (audio == nullptr) throw web::HttpError(400, "audio required");
  if (audio->content.empty()) throw web::HttpError(400, "empty audio");
  const std::string mode = text::TrimSpace(value("mode"));
  const std::string experiment = text::TrimSpace(value("experiment_name"));
  const std::string tts = value("enable_tts");
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"mode", mode.empty() ? "chat" : mode},
      {"experiment_name", experiment.empty() ? r.session.experiment_name : experiment},
      {"subject", text::TrimSpace(value("subject"))},
      {"enable_tts", tts == "true" || tts == "1" ? "true" : "false"},
  };
  std::shared_ptr<httpclient::Call> call;
  try {
    call = r.client.VoiceStream(audio->content, *audio->filename, fields, c.ClientGoneCheck());
  } catch (const ai::Error& e) {
    Upstream(e);
  }
  RelaySSE(c, std::move(call));
}

void Handler::Vision(web::Context& c) const {
  Ready r = Prepare(*this, c);
  std::string image, mode, experiment, subject;
  web::Binder b(c);
  b.Text("image_base64", image).Required().MinLen(10);
  // Unlike chat and voice, this endpoint has no default mode.
  b.Text("mode", mode).Required();
  b.Text("experiment_name", experiment);
  b.Text("subject", subject);
  if (!b.Ok()) InvalidRequest();
  if (experiment.empty()) experiment = r.session.experiment_name;
  try {
    c.JSON(200, r.client.VisionAnalyze(image, mode, experiment, subject, c.ClientGoneCheck()));
  } catch (const ai::Error& e) {
    Upstream(e);
  }
}

void Handler::ReportWord(web::Context& c) const {
  // Run for its checks and the client; the experiment name must come from the body, with no
  // fallback to the session's.
  Ready r = Prepare(*this, c);
  std::string experiment, subject, notes;
  web::Binder b(c);
  b.Text("experiment_name", experiment).Required().MaxLen(256);
  b.Text("subject", subject);
  b.Text("extra_notes", notes);
  if (!b.Ok()) InvalidRequest();
  ai::ReportDocument doc;
  try {
    doc = r.client.ReportWord(experiment, subject, notes, c.ClientGoneCheck());
  } catch (const ai::Error& e) {
    Upstream(e);
  }
  c.SetHeader("Content-Disposition",
              "attachment; filename=\"" + SafeReportName(doc.file_name) + "\"");
  c.Data(200, "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         std::move(doc.bytes));
}

// Shared body of the two lesson text endpoints, which take the same fields; the flag picks the
// service call.
void Handler::TextGen(web::Context& c, bool variants) const {
  Ready r = Prepare(*this, c);
  std::string experiment, subject, topic;
  web::Binder b(c);
  b.Text("experiment_name", experiment).Required().MaxLen(256);
  b.Text("subject", subject);
  b.Text("topic", topic);
  if (!b.Ok()) InvalidRequest();
  try {
    c.JSON(200, variants
                    ? r.client.LessonVariants(experiment, subject, topic, c.ClientGoneCheck())
                    : r.client.Interdisciplinary(experiment, subject, topic, c.ClientGoneCheck()));
  } catch (const ai::Error& e) {
    Upstream(e);
  }
}

void Handler::LessonVariants(web::Context& c) const { TextGen(c, true); }
void Handler::Interdisciplinary(web::Context& c) const { TextGen(c, false); }

void Handler::Health(web::Context& c) const {
  // Health passes the same checks, so a switched-off session gets 403 here too.
  Ready r = Prepare(*this, c);
  try {
    c.JSON(200, r.client.Health(c.ClientGoneCheck()));
  } catch (const ai::Error& e) {
    Upstream(e);
  }
}

}  // namespace orvella::features::terminals::aiassistant
