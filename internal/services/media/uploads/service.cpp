/*
 * Admits terminal uploads, checks what was stored, and signs links for both directions. InitUpload
 * counts the slots in use, builds the object key, records a pending task and returns a signed URL
 * with the upload policy. CompleteUpload later finds that task by its ID, compares the stored
 * object with it and turns it into a file of the submission. The task record is what joins the two
 * calls, because the service itself remembers nothing between them. Failed reads that only shape
 * the policy are logged and replaced by a default.
 */
#include "internal/services/media/uploads/service.h"

#include <algorithm>
#include <exception>

#include "internal/repository/sessions/session_event.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::upload {
namespace {

// Plain ranges rather than std::isalnum: the answer does not depend on the locale, and bytes above
// 0x7F, which may be negative as char, are simply refused.
bool IsAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// An absent media fact becomes JSON null, so its key stays in the event payload.
ojson OptInt(const std::optional<int64_t>& v) { return v ? ojson(*v) : ojson(nullptr); }
ojson OptInt(const std::optional<int>& v) { return v ? ojson(*v) : ojson(nullptr); }

// One object-store call of a request.
constexpr std::chrono::seconds kStoreCallTimeout{30};

}  // namespace

// The constructor takes this list when it is given none; the order is kept in the policy's array.
std::vector<std::string> DefaultPriorityRoles() {
  return {"answer_card", "video_microscope", "video_main"};
}

ojson ToJSON(const InitResponse& r) {
  ojson out{{"upload_id", r.upload_id},
            {"bucket", r.bucket},
            {"object_key", r.object_key},
            {"upload_url", r.upload_url},
            {"expires_at", text::FormatRFC3339(r.expires_at)},
            {"content_type", r.content_type},
            {"submission_id", r.submission_id}};
  // A policy that was never set is null, and the key is then left out rather than sent as null.
  if (!r.upload_policy.is_null() && !r.upload_policy.empty())
    out["upload_policy"] = r.upload_policy;
  return out;
}

// The type supplies only the fallback and is matched exactly. A name with an unusable extension
// does not reach it: "photo." with image/png gives ".bin", not ".png".
std::string ObjectExtension(std::string_view file_name, std::string_view content_type) {
  std::string_view by_type = ".bin";
  if (content_type == "image/png") by_type = ".png";
  if (content_type == "video/mp4") by_type = ".mp4";
  if (content_type == "image/jpeg") by_type = ".jpg";
  return objectserve::KeyExtension(file_name, by_type);
}

// Works through the role once from left to right. ".." is taken as a pair and gives one "_", while
// a single dot falls to the last branch, so "..." gives "__". Each byte of a non-ASCII character
// gives its own "_". The result is never longer than the input.
std::string SanitizeRole(std::string_view role) {
  std::string out;
  out.reserve(role.size());
  for (size_t i = 0; i < role.size();) {
    if (role[i] == '/') {
      out += '_';
      ++i;
    } else if (role.compare(i, 2, "..") == 0) {
      out += '_';
      i += 2;
    } else {
      char ch = role[i++];
      out += IsAlnum(ch) || ch == '_' || ch == '-' ? ch : '_';
    }
  }
  return out;
}

// Different roles can give the same segment ("a/b" and "a_b" both give "a_b"); the upload ID keeps
// their keys apart. The ID and extension are joined as they come, so callers pass a generated ID
// and the result of ObjectExtension.
std::string ObjectKey(int64_t session_id, std::string_view device_id, std::string_view role,
                      std::string_view upload_id, std::string_view ext) {
  return "sessions/" + std::to_string(session_id) + "/" + SanitizeRole(device_id) + "/" +
         SanitizeRole(role) + "/" + std::string(upload_id) + std::string(ext);
}

// The client and the records are held by reference and must outlive the service. An empty rewriter
// is replaced by one that returns its input, because calling an empty std::function throws. A
// limit of 0 or -1 gives the defaults, 2 per terminal and 8 server-wide.
Service::Service(const s3::Client& minio, Records& records, URLRewriter rewrite_url,
                 int64_t max_concurrent, int64_t global_max_concurrent,
                 std::vector<std::string> priority_roles, std::string ffprobe_path)
    : minio_(minio),
      records_(records),
      rewrite_url_(rewrite_url ? std::move(rewrite_url)
                               : URLRewriter([](const std::string& u) { return u; })),
      max_concurrent_(max_concurrent < 1 ? kDefaultMaxConcurrent : max_concurrent),
      global_max_(global_max_concurrent < 1 ? kDefaultGlobalMaxConcurrent : global_max_concurrent),
      priority_roles_(priority_roles.empty() ? DefaultPriorityRoles() : std::move(priority_roles)),
      verifier_{minio, std::move(ffprobe_path)} {}

ojson Service::Policy() const {
  return ojson{{"max_concurrent", max_concurrent_},
               {"global_max_concurrent", global_max_},
               {"priority_roles", priority_roles_}};
}

ojson Service::UploadPolicyForSession(int64_t session_id, std::string_view seat_no) const {
  // Without a session there are no seats to look up, so the records are not read.
  if (session_id <= 0) return Policy();
  std::vector<std::string> seats;
  try {
    seats = records_.ListSessionUploadPrioritySeats(session_id);
  } catch (const std::exception& e) {
    // The policy is advice to the terminal: without the priority seats it is the plain one.
    log::Warn("read upload priority seats failed",
              {{"session_id", session_id}, {"error", std::string(e.what())}});
    return Policy();
  }
  return UploadPolicyWithSeats(session_id, seat_no, std::move(seats));
}

// A priority seat is allowed at once; another seat is allowed only while no priority seat has an
// upload pending. With seats "01" and "03", seat "02" waits for both. InitUpload hands this answer
// to the terminal but decides by the slot count alone.
ojson Service::UploadPolicyWithSeats(int64_t session_id, std::string_view seat_no,
                                     std::vector<std::string> seats) const {
  ojson policy = Policy();
  if (session_id <= 0 || seats.empty()) return policy;
  bool allowed = std::find(seats.begin(), seats.end(), seat_no) != seats.end();
  if (!allowed) {
    try {
      allowed = !records_.HasPendingUploadsFromPrioritySeats(session_id, seats);
    } catch (const std::exception& e) {
      log::Warn("read priority seats' uploads failed",
                {{"session_id", session_id}, {"error", std::string(e.what())}});
      // When the pending uploads cannot be read, the seat is not held back.
      allowed = true;
    }
  }
  // Moved only here, after the search and the query have used the list.
  policy["priority_seat_nos"] = std::move(seats);
  policy["upload_allowed"] = allowed;
  return policy;
}

// InitUpload calls this once the task exists and its URL is signed, so a failed seat read must not
// throw: it ends in the plain policy, as does a terminal without a row in the session.
ojson Service::PolicyForDevice(std::string_view device_id, int64_t session_id) const {
  std::optional<std::string> seat_no;
  try {
    seat_no = records_.GetSessionDeviceSeatNo(session_id, device_id);
  } catch (const std::exception& e) {
    log::Warn("read terminal's seat failed",
              {{"session_id", session_id}, {"error", std::string(e.what())}});
    seat_no.reset();
  }
  if (!seat_no) return Policy();
  return UploadPolicyForSession(session_id, *seat_no);
}

// Presence is read only when the plain total reaches the limit. With a limit of 8, 7 slots of a
// present terminal and 5 of an absent one make 12; the presence read then drops the 5, and 7 is
// returned.
int64_t Service::SlotsInUse(std::string_view caller) const {
  const std::vector<TerminalSlots> held = records_.ActiveUploadSlots();
  int64_t all = 0;
  for (const TerminalSlots& t : held) all += t.slots;
  // Below the limit it does not matter who holds the slots; at it, only the slots of terminals
  // still present count (a terminal that lost power uploads nothing), the caller's among them.
  if (all < global_max_) return all;
  int64_t in_use = 0;
  // Parallel lists: the same index in ids, slots and present means the same terminal.
  std::vector<std::string> ids;
  std::vector<int64_t> slots;
  for (const TerminalSlots& t : held) {
    if (t.device_id == caller) {
      in_use += t.slots;
    } else {
      ids.push_back(t.device_id);
      slots.push_back(t.slots);
    }
  }
  std::vector<bool> present;
  try {
    present = records_.ArePresent(ids);
  } catch (const std::exception& e) {
    // Presence unknown (Redis down): every slot of a running session counts.
    log::Warn("read uploading terminals' presence failed", {{"error", std::string(e.what())}});
    return all;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    // A terminal for which the answer has no entry counts as absent.
    if (i < present.size() && present[i]) in_use += slots[i];
  }
  return in_use;
}

// The limit and the content type are checked before anything is written, so a refused request
// leaves neither a submission nor a task behind.
InitResponse Service::InitUpload(std::string_view device_id, int64_t session_id,
                                 const InitRequest& req) const {
  const int64_t active = SlotsInUse(device_id);
  if (active >= global_max_) {
    bool overflow = false;
    // With a limit of 8 and an overflow of 2, a priority seat may still start at 8 or 9 slots in
    // use and is refused at 10.
    if (session_id > 0 && active < global_max_ + kPriorityOverflow) {
      try {
        std::vector<std::string> seats = records_.ListSessionUploadPrioritySeats(session_id);
        if (!seats.empty()) {
          std::optional<std::string> seat = records_.GetSessionDeviceSeatNo(session_id, device_id);
          overflow = seat && std::find(seats.begin(), seats.end(), *seat) != seats.end();
        }
      } catch (const std::exception& e) {
        // Without the priority seats no upload passes the limit.
        log::Warn("read upload priority seats failed",
                  {{"session_id", session_id}, {"error", std::string(e.what())}});
        overflow = false;
      }
    }
    if (!overflow) {
      throw LimitReached("global upload limit reached (" + std::to_string(global_max_) + ")");
    }
  }

  const std::string ext = ObjectExtension(req.file_name, req.content_type);
  // The same ID names the task and ends the object key, so every upload gets its own object.
  const std::string upload_id = crypto::Uuid4();
  const std::string key = ObjectKey(session_id, device_id, req.file_role, upload_id, ext);
  // Camera videos and photos only; the type is signed into the upload URL, so the store takes
  // the object only with it.
  std::string type = objectserve::UploadSlotTypeOrRefuse<Refused>(
      req.content_type, key, objectserve::kImage | objectserve::kVideo);
  const SubmissionRef submission = records_.GetOrCreateSubmission(session_id, device_id);

  UploadTask task;
  task.id = upload_id;
  task.device_id = std::string(device_id);
  task.session_id = session_id;
  // The role is stored as sent; only the key holds the escaped form.
  task.file_role = req.file_role;
  task.bucket = bucket_;
  task.object_key = key;
  task.content_type = std::move(type);
  task.status = kTaskPending;
  // Recorded before the URL is signed, so no terminal receives a URL that has no task.
  records_.CreateUploadTask(task);

  // Read before signing, so the 900 seconds reported to the terminal do not start later than the
  // signature.
  const auto now = std::chrono::system_clock::now();
  std::string url;
  try {
    // The checked type was moved into the task above, so the task's copy is the one to use from
    // here on.
    url = minio_.PresignPut(bucket_, key, kUploadURLLifetime, task.content_type);
  } catch (const std::exception& e) {
    throw Error(std::string("presign: ") + e.what());
  }

  InitResponse out;
  out.upload_id = upload_id;
  out.bucket = bucket_;
  out.object_key = key;
  out.upload_url = rewrite_url_(url);
  out.expires_at = now + kUploadURLLifetime;
  out.content_type = task.content_type;
  out.submission_id = submission.id;
  out.upload_policy = PolicyForDevice(device_id, session_id);
  return out;
}

void Service::CompleteUpload(std::string_view device_id, const CompleteRequest& req) const {
  const UploadTask task = records_.GetUploadTask(req.upload_id);
  // Compared before the status, so another terminal gets this error for a completed task too.
  if (task.device_id != device_id) throw Error("upload task device mismatch");
  // A repeated completion succeeds without a second file or event. A failed task goes on and is
  // checked again.
  if (task.status == kTaskCompleted) return;

  s3::ObjectInfo info;
  try {
    info = minio_.StatObject(task.bucket, task.object_key, s3::After(kStoreCallTimeout));
  } catch (const std::exception& e) {
    // Neither error marks the task failed: an unreachable store says nothing about the object, and
    // a missing object may still be put.
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw Error(std::string("object not found in storage: ") + e.what());
  }

  // A failed check marks the task failed, so it no longer holds a slot; the terminal may put the
  // object again while its URL is valid and complete once more.
  auto fail = [&](const std::exception& cause) {
    try {
      // If this write fails too, it is only logged, so the caller still learns the original cause.
      records_.FailUploadTask(task.id);
    } catch (const std::exception& e) {
      log::Warn("mark upload task failed",
                {{"upload_id", task.id}, {"error", std::string(e.what())}});
    }
    // Always throws, so the code after a call to fail runs only when the check passed.
    throw Error(cause.what());
  };
  // Zero stands for a size not given; any other size, negative ones too, must be the object's.
  if (req.size_bytes != 0 && req.size_bytes != info.size) {
    fail(Error("size mismatch: expected " + std::to_string(req.size_bytes) + " got " +
               std::to_string(info.size)));
  }

  const SubmissionRef submission = records_.GetOrCreateSubmission(task.session_id, device_id);

  MediaVerifyResult v;
  try {
    // Comes after the size comparison because it has to read the object, while the size was
    // already known.
    v = verifier_.VerifyObject(task.bucket, task.object_key, req.md5, task.content_type,
                               task.file_role);
  } catch (const Error& e) {
    // Only an upload::Error counts as a verdict on the object; other exceptions pass through and
    // leave the task's status as it was.
    fail(e);
  }

  CompletedFile file;
  file.submission_id = submission.id;
  file.file_role = task.file_role;
  file.bucket = task.bucket;
  file.object_key = task.object_key;
  file.md5 = req.md5;
  // The store's size, since the terminal may have sent 0 for unknown.
  file.size_bytes = info.size;
  file.content_type = task.content_type;
  file.server_md5 = v.server_md5;
  file.md5_verified = v.md5_verified;
  file.media_width = v.media_width;
  file.media_height = v.media_height;
  file.video_codec = v.video_codec;
  file.video_duration_ms = v.video_duration_ms;
  // False means a parallel completion finished after the status was read above; returning here
  // keeps the event from being written twice.
  if (!records_.CompleteUploadTask(task.id, v.server_md5, info.size, file)) return;

  // The file has already joined the submission, so an error from here on must not make the
  // completion look failed.
  try {
    ojson payload{
        {"device_id", std::string(device_id)},  {"seat_no", submission.seat_no},
        {"file_role", task.file_role},          {"size_bytes", info.size},
        {"md5_verified", v.md5_verified},       {"server_md5", v.server_md5},
        {"media_width", OptInt(v.media_width)}, {"media_height", OptInt(v.media_height)},
        {"video_codec", v.video_codec},         {"video_duration_ms", OptInt(v.video_duration_ms)}};
    // The device ID and role may hold invalid UTF-8, on which a default dump throws; replace puts
    // a substitute character there instead.
    records_.AppendSessionEvent(task.session_id, repository::session_event::kFileUploaded,
                                payload.dump(-1, ' ', false, ojson::error_handler_t::replace));
  } catch (const std::exception& e) {
    // The event log is best effort.
    log::Warn("append upload event failed",
              {{"session_id", task.session_id}, {"error", std::string(e.what())}});
  }
}

// Errors pass to the caller; LinkOrEmpty is the variant that absorbs them. The extra query is
// given to PresignGet, not appended afterwards, because the signature covers the query string.
std::string Service::PresignedGetURL(const std::string& bucket,
                                     const std::string& object_key) const {
  return rewrite_url_(minio_.PresignGet(bucket, object_key, kDownloadURLLifetime,
                                        objectserve::PlayLinkQuery(object_key)));
}

}  // namespace orvella::upload
