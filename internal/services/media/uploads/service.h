// The upload service: terminals put the files of their submission (camera videos, photos, the
// answer-card photo) straight into the object store through presigned PUT URLs, under a
// server-wide concurrency limit and the session's upload-priority seats; each URL is signed for
// the upload's content type. A completion verifies the stored object (size, MD5 recomputed over
// a stream of it, media facts) before the file joins the submission. The service also issues
// the presigned GET URLs through which the server hands stored objects to browsers and
// terminals.
//
// One Service is built by the composition root and shared; it holds no mutable state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/services/media/uploads/records.h"
#include "internal/services/media/uploads/verify.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::upload {

using ojson = nlohmann::ordered_json;

// Every terminal upload goes to this bucket.
inline constexpr char kBucket[] = "videos";
inline constexpr std::chrono::seconds kUploadURLLifetime{900};
inline constexpr std::chrono::seconds kDownloadURLLifetime{1800};
// Uploads a priority seat may start beyond the server-wide limit.
inline constexpr int64_t kPriorityOverflow = 2;

inline constexpr int kDefaultMaxConcurrent = 2;
inline constexpr int kDefaultGlobalMaxConcurrent = 8;
std::vector<std::string> DefaultPriorityRoles();

struct InitRequest {
  std::string file_role;
  std::string content_type;
  std::string file_name;
};

struct InitResponse {
  std::string upload_id;
  std::string bucket;
  std::string object_key;
  std::string upload_url;
  std::chrono::system_clock::time_point expires_at;
  std::string content_type;  // the Content-Type the PUT must carry (signed)
  int64_t submission_id = 0;
  ojson upload_policy;  // left out of the reply when empty
};
// {"upload_id", "bucket", "object_key", "upload_url", "expires_at", "content_type",
// "submission_id", "upload_policy"}.
ojson ToJSON(const InitResponse& r);

struct CompleteRequest {
  std::string upload_id;
  std::string md5;
  int64_t size_bytes = 0;
};

using URLRewriter = std::function<std::string(const std::string&)>;

// The extension of an object key: objectserve::KeyExtension of the file name (".MOV" stays
// ".MOV"; any other extension gives ".bin"); without one, ".png", ".mp4" or ".jpg" by the
// content type, else ".bin".
std::string ObjectExtension(std::string_view file_name, std::string_view content_type);
// The file role as a key segment: "/" and ".." become "_", then every character other than an
// ASCII letter, digit, "_" or "-" becomes "_" ("../x" gives "__x").
std::string SanitizeRole(std::string_view role);
// "sessions/<session>/<device>/<role>/<upload ID><extension>"; the device ID is escaped like a
// role.
std::string ObjectKey(int64_t session_id, std::string_view device_id, std::string_view role,
                      std::string_view upload_id, std::string_view ext);

// The upload service as its callers use it: the terminals' upload routes, the terminal payload's
// upload policy and every presigned download the handlers hand out. upload::Service implements
// it.
class Uploads {
 public:
  virtual ~Uploads() = default;
  // {"max_concurrent", "global_max_concurrent", "priority_roles"}.
  virtual ojson Policy() const = 0;
  // The policy, with "priority_seat_nos" and "upload_allowed" when the session has
  // upload-priority seats. Never fails.
  virtual ojson UploadPolicyForSession(int64_t session_id, std::string_view seat_no) const = 0;
  // The same with the session's upload-priority seats already read (in their order).
  virtual ojson UploadPolicyWithSeats(int64_t session_id, std::string_view seat_no,
                                      std::vector<std::string> seats) const = 0;
  // Throws upload::LimitReached ("global upload limit reached (N)"), upload::Error ("presign:
  // …") or the store's error. The slots counted toward the limit are those of running sessions
  // whose terminals are present.
  virtual InitResponse InitUpload(std::string_view device_id, int64_t session_id,
                                  const InitRequest& req) const = 0;
  // Throws upload::Error ("upload task not found", "upload task device mismatch", "object not
  // found in storage: …", "size mismatch: expected N got M", the verifier's texts),
  // s3::Unavailable when the object store cannot be reached, or the store's error. A failed size
  // check or verification marks the task failed.
  virtual void CompleteUpload(std::string_view device_id, const CompleteRequest& req) const = 0;
  // A presigned GET valid 30 minutes, passed through the URL rewrite; the object store's error
  // unchanged.
  virtual std::string PresignedGetURL(const std::string& bucket,
                                      const std::string& object_key) const = 0;
};

class Service : public Uploads {
 public:
  // Limits below 1 and an empty role list take the defaults. `ffprobe_path` as
  // DeriveFFprobePath gives it.
  Service(const s3::Client& minio, Records& records, URLRewriter rewrite_url,
          int64_t max_concurrent, int64_t global_max_concurrent,
          std::vector<std::string> priority_roles, std::string ffprobe_path);

  ojson Policy() const override;
  ojson UploadPolicyForSession(int64_t session_id, std::string_view seat_no) const override;
  ojson UploadPolicyWithSeats(int64_t session_id, std::string_view seat_no,
                              std::vector<std::string> seats) const override;
  InitResponse InitUpload(std::string_view device_id, int64_t session_id,
                          const InitRequest& req) const override;
  void CompleteUpload(std::string_view device_id, const CompleteRequest& req) const override;
  std::string PresignedGetURL(const std::string& bucket,
                              const std::string& object_key) const override;

  const ObjectVerifier& verifier() const { return verifier_; }
  int64_t global_max_concurrent() const { return global_max_; }

 private:
  ojson PolicyForDevice(std::string_view device_id, int64_t session_id) const;
  // The slots counted toward the server-wide limit: the active ones of running sessions; once
  // they reach the limit, only those of terminals still present, the caller (who is asking for
  // a slot) counted as present.
  int64_t SlotsInUse(std::string_view caller) const;

  const s3::Client& minio_;
  Records& records_;
  std::string bucket_ = kBucket;
  URLRewriter rewrite_url_;
  int64_t max_concurrent_;
  int64_t global_max_;
  std::vector<std::string> priority_roles_;
  ObjectVerifier verifier_;
};

}  // namespace orvella::upload
