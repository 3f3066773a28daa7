// The client of the upper node's node-facing API: every request signed with this node's sync
// token ("Authorization: Bearer …") and school code ("X-School-Code"). JSON requests use one
// time-out, file uploads and downloads a longer one; JSON replies, and the answer of any refusal,
// are read up to 64 MiB. A reply with a failure status becomes an error carrying the upper
// node's answer. A Client never changes
// after construction and is used by many threads at once. Registration, made before there are
// credentials, is RegisterNode.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/syncproto/syncproto.h"

namespace orvella::syncclient {

// A failure of a call: "sync client not configured", "upper sync <path> <status>: <body>",
// "upper upload <path> <status>: <body>", a transport error's text, or a reply that could not be
// read.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A download whose declared length or received bytes passed the caller's limit; the transfer
// was stopped there.
class TooLarge : public Error {
 public:
  TooLarge() : Error("download exceeds its limit") {}
};

// JSON replies (the upper node's and the cloud's) and refusals are read up to this size; a
// longer one fails "reply too large".
inline constexpr int64_t kMaxReplyBytes = int64_t{64} << 20;

struct Options {
  std::string upper_url;
  std::string school_code;
  std::string sync_token;
  std::chrono::seconds timeout{30};
  std::chrono::seconds upload_timeout{600};
};

// What a download delivered besides its body.
struct Download {
  std::string content_type;    // "application/octet-stream" when the reply names none
  int64_t content_length = 0;  // the reply's Content-Length, 0 when it gave none
  int64_t received = 0;        // the bytes that reached the sink
};

// Receives a download's body piece by piece; returning false stops it (the call throws).
using Sink = std::function<bool(std::string_view chunk)>;
// Fills an upload's body: at most `cap` bytes into `buf`, returning how many, 0 at the end.
using Source = std::function<size_t(char* buf, size_t cap)>;

class Client {
 public:
  explicit Client(Options options) : o_(std::move(options)) {}
  // The upper address, school code and sync token are all present.
  bool Enabled() const;
  const Options& options() const { return o_; }

  // A signed request with a JSON body ("" for none); the reply's body.
  std::string DoSigned(const std::string& method, const std::string& path,
                       const std::string& body) const;
  // A signed GET whose reply is decoded as JSON.
  nlohmann::json GetJSON(const std::string& path) const;

  // POST /api/v1/sync/push with the envelope: protocol "1.0", this node's code, the event ID and
  // type, sent now (UTC) and the payload.
  void Push(const std::string& event_id, const std::string& event_type,
            syncproto::ojson payload) const;

  std::vector<syncproto::TemplateItem> GetPendingTemplates() const;
  void AckTemplates(const std::vector<int64_t>& publication_ids) const;
  std::vector<syncproto::ExamTaskItem> GetPendingExamTasks() const;
  void AckExamTasks(const std::vector<int64_t>& publication_ids) const;

  // Signed GETs with the metadata header on the upload client; the body of a successful reply
  // streams to the sink. `limit` above 0 stops the download with TooLarge as soon as the
  // declared length or the bytes received pass it. A failure status throws "upper sync
  // template-media <status>: <body>" / "upper sync exam-candidate-photo <status>: <body>".
  Download DownloadTemplateMedia(const syncproto::TemplateMediaDownloadMetadata& meta,
                                 int64_t limit, const Sink& sink) const;
  Download DownloadExamCandidatePhoto(const syncproto::ExamCandidatePhotoDownloadMetadata& meta,
                                      int64_t limit, const Sink& sink) const;

  // Signed streaming uploads on the upload client: the body of the metadata's size from the
  // source, that length declared. Content types "video/mp4" and "application/octet-stream" when
  // empty.
  void PushRecording(const syncproto::RecordingPushMetadata& meta, const Source& body) const;
  void PushSubmissionFile(const syncproto::SubmissionFilePushMetadata& meta,
                          const Source& body) const;

 private:
  void DoSignedUpload(const std::string& path, const std::string& metadata, int64_t size,
                      const std::string& content_type, const Source& body) const;
  Download DoSignedDownload(const std::string& path, const char* what, const std::string& metadata,
                            int64_t limit, const Sink& sink) const;
  Options o_;
};

// The registration request to `upper_url` (blanks and trailing "/" removed; "upper_url empty"
// when nothing is left), on a client of its own with a 30-second deadline. `held_token`, when
// not empty, goes as the bearer token: an upper node lets a node that already holds a token
// register again only with it. Throws Error "school-register <status>: <body>" for a refusal
// and "empty register response" for a reply without sync token or school code; transport
// failures with their text.
syncproto::RegisterReply RegisterNode(const std::string& upper_url,
                                      const syncproto::RegisterRequest& request,
                                      const std::string& held_token);

// The upper address as requests append paths to it: trimmed, trailing "/" removed.
std::string BaseURL(std::string_view upper_url);

// A JSON POST to `url` with a 30-second deadline, the reply read up to kMaxReplyBytes; the
// reply's status and body. Throws Error for a transport failure or a longer reply.
struct JSONReply {
  int status = 0;
  std::string body;
};
JSONReply PostJSON(const std::string& url, const std::string& body);

}  // namespace orvella::syncclient
