/*
 * Talks to the upper node over HTTP, sending a bearer token and the school code with each Client
 * request. The public methods turn their arguments into JSON and pass them to DoSigned,
 * DoSignedUpload or DoSignedDownload. JSON and upload replies are gathered in memory through
 * SendBounded, while downloads stream into the caller's sink. Missing settings, transport
 * failures, statuses from 400 up and malformed replies all surface as Error. RegisterNode and
 * PostJSON need no Client, since registration is what yields the token and school code.
 */
#include "internal/services/sync/client/syncclient.h"

#include <chrono>

#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"

namespace orvella::syncclient {
namespace {

using nlohmann::json;

constexpr char kNotConfigured[] = "sync client not configured";
constexpr auto kRegisterTimeout = std::chrono::seconds(30);

// The error text keeps the peer's reply readable without carrying a whole page of it.
constexpr size_t kErrorBodyBytes = 8192;

// Cutting at a character boundary keeps a multi-byte character from being split in the error text.
std::string ReplyText(const std::string& body) {
  return text::TruncateBytesAtRune(body, kErrorBodyBytes);
}

// Reads a reply's body up to kMaxReplyBytes, whatever its status.
httpclient::Response SendBounded(httpclient::Request& req, std::string& body) {
  // A successful body arrives through the sink and an error body through the response, so the same
  // limit is set on both paths.
  req.error_body_limit = static_cast<size_t>(kMaxReplyBytes);
  req.sink = [&](std::string_view chunk) {
    // Checked before appending, so the collected body never exceeds the limit; a chunk that
    // reaches it exactly is still kept.
    if (static_cast<int64_t>(body.size() + chunk.size()) > kMaxReplyBytes) return false;
    body.append(chunk);
    return true;
  };
  try {
    httpclient::Response res = httpclient::Do(req);
    // Moves an error body to where a successful one already is, so callers look in one place
    // whatever the status.
    if (res.status < 200 || res.status >= 300) body = std::move(res.body);
    return res;
  } catch (const httpclient::Aborted&) {
    // The body, of any reply, passed the limit.
    throw Error("reply too large");
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
}

json ParseReply(const std::string& body) {
  // Parsing is asked not to throw and marks bad input as discarded instead. Only the syntax is
  // checked here; the syncproto readers check the shape and raise Invalid.
  json v = json::parse(body, nullptr, false);
  if (v.is_discarded()) throw Error("invalid reply from upper node");
  return v;
}

}  // namespace

// Removes every trailing slash, so a path that starts with one can be appended without doubling
// it. A value of only slashes becomes empty, which RegisterNode refuses.
std::string BaseURL(std::string_view upper_url) {
  std::string u = text::TrimSpace(upper_url);
  while (!u.empty() && u.back() == '/') u.pop_back();
  return u;
}

bool Client::Enabled() const {
  return !o_.upper_url.empty() && !o_.school_code.empty() && !o_.sync_token.empty();
}

// Returns the raw body and leaves parsing to the caller: GetJSON parses it, while Push and the
// acknowledgements ignore it and rely on the status check.
std::string Client::DoSigned(const std::string& method, const std::string& path,
                             const std::string& body) const {
  if (!Enabled()) throw Error(kNotConfigured);
  httpclient::Request req;
  req.method = method;
  req.url = BaseURL(o_.upper_url) + path;
  req.body = body;
  req.timeout = o_.timeout;
  req.headers = {{"Content-Type", "application/json"},
                 {"Authorization", "Bearer " + o_.sync_token},
                 {syncproto::kSchoolCodeHeader, o_.school_code}};
  std::string reply;
  httpclient::Response res = SendBounded(req, reply);
  if (res.status >= 400) {
    throw Error("upper sync " + path + " " + std::to_string(res.status) + ": " + ReplyText(reply));
  }
  return reply;
}

json Client::GetJSON(const std::string& path) const {
  return ParseReply(DoSigned("GET", path, ""));
}

// The school code comes from the client's options, so a caller cannot send an event under another
// one. The event id is passed through unchanged and is the caller's to choose.
void Client::Push(const std::string& event_id, const std::string& event_type,
                  syncproto::ojson payload) const {
  if (!Enabled()) throw Error(kNotConfigured);
  syncproto::PushEnvelope env;
  env.school_code = o_.school_code;
  env.event_id = event_id;
  env.event_type = event_type;
  env.sent_at = std::chrono::system_clock::now();
  DoSigned("POST", syncproto::kPushPath, syncproto::ToJSON(env, std::move(payload)).dump());
}

// A reply of the wrong shape is rethrown as Error, so callers need not know syncproto's own
// exception.
std::vector<syncproto::TemplateItem> Client::GetPendingTemplates() const {
  try {
    return syncproto::TemplateItemsFromJSON(GetJSON(syncproto::kPendingTemplatesPath));
  } catch (const syncproto::Invalid& e) {
    throw Error(e.what());
  }
}

// Fetching the pending items does not acknowledge them; the caller sends the ids here as a
// separate step.
void Client::AckTemplates(const std::vector<int64_t>& publication_ids) const {
  DoSigned("POST", syncproto::kAckTemplatesPath,
           syncproto::ToJSON(syncproto::AckRequest{publication_ids}).dump());
}

std::vector<syncproto::ExamTaskItem> Client::GetPendingExamTasks() const {
  try {
    return syncproto::ExamTaskItemsFromJSON(GetJSON(syncproto::kPendingExamTasksPath));
  } catch (const syncproto::Invalid& e) {
    throw Error(e.what());
  }
}

void Client::AckExamTasks(const std::vector<int64_t>& publication_ids) const {
  DoSigned("POST", syncproto::kAckExamTasksPath,
           syncproto::ToJSON(syncproto::AckRequest{publication_ids}).dump());
}

// A limit of 0 or less means no limit. The `what` text appears only in error messages.
Download Client::DoSignedDownload(const std::string& path, const char* what,
                                  const std::string& metadata, int64_t limit,
                                  const Sink& sink) const {
  if (!Enabled()) throw Error(kNotConfigured);
  httpclient::Request req;
  req.url = BaseURL(o_.upper_url) + path;
  req.timeout = o_.upload_timeout;
  req.headers = {{"Authorization", "Bearer " + o_.sync_token},
                 {syncproto::kSchoolCodeHeader, o_.school_code},
                 {syncproto::kMetadataHeader, metadata}};
  req.error_body_limit = static_cast<size_t>(kMaxReplyBytes);
  Download d;
  bool too_large = false;
  req.on_head = [&](int, const httpclient::ResponseHeaders& headers) {
    d.content_type = headers.Get("Content-Type");
    if (std::optional<int64_t> n = text::ParseInt64(headers.Get("Content-Length"))) {
      d.content_length = *n;
    }
  };
  req.sink = [&](std::string_view chunk) {
    d.received += static_cast<int64_t>(chunk.size());
    // With a limit of 100, a declared length of 250 stops the download at its first chunk, before
    // the sink sees a byte. Without a declared length, chunks of 60 and 50 stop it at 110, when
    // the sink already holds 60. The caller must therefore be ready to discard partial data.
    if (limit > 0 && (d.content_length > limit || d.received > limit)) {
      too_large = true;
      return false;
    }
    return sink(chunk);
  };
  httpclient::Response res;
  try {
    res = httpclient::Do(req);
  } catch (const httpclient::Aborted&) {
    // An abort can also come from the caller's sink returning false; the flag tells that apart
    // from the size limit.
    if (too_large) throw TooLarge();
    throw Error("download stopped");
  } catch (const httpclient::TransportError& e) {
    throw Error(e.what());
  }
  if (res.status >= 400) {
    throw Error(std::string("upper sync ") + what + " " + std::to_string(res.status) + ": " +
                ReplyText(res.body));
  }
  // Fills what on_head did not supply from the final response, then falls back to the generic
  // binary type. A length of 0 counts as not known, and it stays 0 if no header gives one.
  if (d.content_type.empty()) d.content_type = res.headers.Get("Content-Type");
  if (d.content_type.empty()) d.content_type = "application/octet-stream";
  if (d.content_length == 0) {
    if (std::optional<int64_t> n = text::ParseInt64(res.headers.Get("Content-Length"))) {
      d.content_length = *n;
    }
  }
  return d;
}

Download Client::DownloadTemplateMedia(const syncproto::TemplateMediaDownloadMetadata& meta,
                                       int64_t limit, const Sink& sink) const {
  return DoSignedDownload(syncproto::kTemplateMediaPath, "template-media",
                          syncproto::ToJSON(meta).dump(), limit, sink);
}

Download Client::DownloadExamCandidatePhoto(
    const syncproto::ExamCandidatePhotoDownloadMetadata& meta, int64_t limit,
    const Sink& sink) const {
  return DoSignedDownload(syncproto::kExamCandidatePhotoPath, "exam-candidate-photo",
                          syncproto::ToJSON(meta).dump(), limit, sink);
}

// The size is taken from the metadata's size_bytes and not counted from the source, so the two
// have to agree.
void Client::DoSignedUpload(const std::string& path, const std::string& metadata, int64_t size,
                            const std::string& content_type, const Source& body) const {
  if (!Enabled()) throw Error(kNotConfigured);
  httpclient::Request req;
  req.method = "POST";
  req.url = BaseURL(o_.upper_url) + path;
  req.timeout = o_.upload_timeout;
  req.headers = {{"Content-Type", content_type.empty() ? "application/octet-stream" : content_type},
                 {"Authorization", "Bearer " + o_.sync_token},
                 {syncproto::kSchoolCodeHeader, o_.school_code},
                 {syncproto::kMetadataHeader, metadata}};
  req.body_source = body;
  req.body_size = size;
  std::string reply;
  httpclient::Response res = SendBounded(req, reply);
  if (res.status >= 400) {
    throw Error("upper upload " + path + " " + std::to_string(res.status) + ": " +
                ReplyText(reply));
  }
}

// The "video/mp4" default applies to the request header only; the metadata is sent with its
// content type as given.
void Client::PushRecording(const syncproto::RecordingPushMetadata& meta, const Source& body) const {
  DoSignedUpload(syncproto::kRecordingPushPath, syncproto::ToJSON(meta).dump(), meta.size_bytes,
                 meta.content_type.empty() ? "video/mp4" : meta.content_type, body);
}

void Client::PushSubmissionFile(const syncproto::SubmissionFilePushMetadata& meta,
                                const Source& body) const {
  DoSignedUpload(syncproto::kSubmissionFilePushPath, syncproto::ToJSON(meta).dump(),
                 meta.size_bytes, meta.content_type, body);
}

syncproto::RegisterReply RegisterNode(const std::string& upper_url,
                                      const syncproto::RegisterRequest& request,
                                      const std::string& held_token) {
  const std::string base = BaseURL(upper_url);
  if (base.empty()) throw Error("upper_url empty");
  httpclient::Request req;
  req.method = "POST";
  req.url = base + syncproto::kRegisterPath;
  req.body = syncproto::ToJSON(request).dump();
  req.timeout = kRegisterTimeout;
  req.headers = {{"Content-Type", "application/json"}};
  // A first registration has no token and goes out without the header; a node that already holds
  // one presents it.
  if (!held_token.empty()) req.headers.emplace_back("Authorization", "Bearer " + held_token);
  std::string reply;
  httpclient::Response res = SendBounded(req, reply);
  if (res.status >= 400) {
    throw Error("school-register " + std::to_string(res.status) + ": " + ReplyText(reply));
  }
  syncproto::RegisterReply r;
  try {
    r = syncproto::RegisterReplyFromJSON(ParseReply(reply));
  } catch (const syncproto::Invalid& e) {
    throw Error(e.what());
  }
  // Both values are required because Client::Enabled is false without either of them.
  if (r.sync_token.empty() || r.school_code.empty()) throw Error("empty register response");
  return r;
}

// An error status is returned with its body for the caller to judge, unlike in the Client methods.
// Transport failures and oversized replies still throw Error.
JSONReply PostJSON(const std::string& url, const std::string& body) {
  httpclient::Request req;
  req.method = "POST";
  req.url = url;
  req.body = body;
  req.timeout = kRegisterTimeout;
  req.headers = {{"Content-Type", "application/json"}};
  JSONReply out;
  out.status = SendBounded(req, out.body).status;
  return out;
}

}  // namespace orvella::syncclient
