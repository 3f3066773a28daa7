// The question media service: fresh download URLs for the pictures of question items whenever an
// item body leaves the server. Only objects in the question media bucket under a bank's or a pool
// item's folder are signed; any other asset keeps the URL it has. Built once by the composition
// root and shared; its only state is the links it signed, reused while more than half of their
// lifetime remains.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/questionbankmedia/body.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::questionbankmedia {

inline constexpr std::chrono::seconds kDownloadURLLifetime{900};
inline constexpr std::chrono::seconds kUploadURLLifetime{900};

// A refused upload step; its text is the reply's error.
class UploadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new upload slot: the object store accepts one PUT of the picture at `upload_url` until
// `expires_at`.
struct InitResponse {
  std::string upload_id;  // a random version-4 UUID
  std::string bucket;
  std::string object_key;
  std::string upload_url;
  std::chrono::system_clock::time_point expires_at;
  std::string content_type;  // the Content-Type the PUT must carry (signed)
};
ojson ToJSON(const InitResponse& r);

// The extension of a picture type: ".gif", ".jpg" (image/jpg, image/jpeg), ".png", ".webp"; the
// whole value is lower-cased and compared exactly; anything else gives ".bin".
std::string GuessExt(std::string_view content_type);
// Whether the content type is one of the picture types GuessExt knows.
bool IsPictureType(std::string_view content_type);
// The picture type an upload slot of `object_key` signs and tells its client
// (objectserve::UploadSlotType); throws UploadError "unsupported content type" when there is none.
std::string SignedPictureType(std::string_view content_type, std::string_view object_key);
// The extension of an upload's key, dot included: the file name's (from its last "." after the
// last "/" or "\", case kept) when it is 1 to 10 ASCII letters and digits, else the type's own.
std::string UploadExtension(std::string_view file_name, std::string_view content_type);

// The uploaded object `object_key` of `bucket` as an Asset without a URL: the stored object's
// size and content type (never what the client declared) and the given file name. Throws
// UploadError "object not found: <cause>", s3::Unavailable when the store cannot be reached.
Asset StoredUpload(const s3::Client& client, const std::string& bucket,
                   const std::string& object_key, const std::string& file_name);

// Puts the object store's public host into a presigned URL.
using URLRewriter = std::function<std::string(const std::string&)>;

// Question item media as the handlers use it: download URLs of the pictures in item bodies and
// picture uploads of banks and pool items. questionbankmedia::Service implements it.
class QuestionMedia {
 public:
  virtual ~QuestionMedia() = default;

  // The object-store client (the bank bundles read and write through it).
  virtual const s3::Client& client() const = 0;

  // The download URL to show for an asset: a presigned GET (900 s, rewritten) for an object of
  // the bucket "videos" under "question-banks/" or "question-pool/"; otherwise, and when signing
  // fails, the asset's own URL.
  virtual std::string ResolveURL(const Asset& a) const = 0;

  // Sets the URL of every asset of the body: content images, title-segment images, answer-card
  // images, then per card question its options' images (and their content's), stem, hint,
  // description and explanation segment images.
  virtual void EnrichBody(Body& body) const = 0;
  // The same over a stored body, given back in the body format ("{}" for an empty or unreadable
  // body).
  virtual ojson EnrichBody(std::string_view raw) const = 0;
  // The same over a parsed body, and `fresh_until` lowered to the first moment at which a link
  // it set would no longer be reused (signed anew): a render holding the body stays
  // byte-identical to a new one until then. Without that knowledge (stand-ins, a failed signing)
  // it is set to now, so nothing is kept.
  virtual void EnrichBody(Body& body, std::chrono::steady_clock::time_point& fresh_until) const {
    fresh_until = std::min(fresh_until, Now());
    EnrichBody(body);
  }
  // The clock the link reuse is measured on.
  virtual std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::now();
  }
  // Copies with every segment image's (every option image's) URL set.
  virtual std::vector<StemSegment> EnrichStemSegments(std::vector<StemSegment> segments) const = 0;
  virtual std::vector<QuestionOption> EnrichQuestionOptions(
      std::vector<QuestionOption> options) const = 0;

  // Upload slots for a picture of a bank or a pool item under "question-banks/<bank>/" or
  // "question-pool/<item>/" in the bucket "videos": the content type must be a picture type, and
  // the presigned PUT (900 s) is signed for exactly that Content-Type. Throws UploadError
  // ("unsupported content type", "presign: ...").
  virtual InitResponse InitUpload(int64_t bank_id, const std::string& content_type,
                                  const std::string& file_name) const = 0;
  virtual InitResponse InitPoolUpload(int64_t pool_item_id, const std::string& content_type,
                                      const std::string& file_name) const = 0;
  // The uploaded object as an Asset with a fresh download URL: the key must lie in the bank's
  // (the pool item's) folder, the object must exist; its size and content type are the stored
  // object's (the given ones are accepted and not used). Throws UploadError ("invalid object key
  // prefix", "object not found: ..."), s3::Unavailable when the store cannot be reached.
  virtual Asset CompleteUpload(int64_t bank_id, const std::string& object_key,
                               const std::string& content_type, const std::string& file_name,
                               int64_t size_bytes) const = 0;
  virtual Asset CompletePoolUpload(int64_t pool_item_id, const std::string& object_key,
                                   const std::string& content_type, const std::string& file_name,
                                   int64_t size_bytes) const = 0;
};

class Service : public QuestionMedia {
 public:
  // An empty rewriter leaves URLs as they are.
  Service(const s3::Client& client, URLRewriter rewrite);

  const s3::Client& client() const override { return client_; }
  std::string ResolveURL(const Asset& a) const override;
  void EnrichBody(Body& body) const override;
  ojson EnrichBody(std::string_view raw) const override;
  void EnrichBody(Body& body, std::chrono::steady_clock::time_point& fresh_until) const override;
  std::chrono::steady_clock::time_point Now() const override { return now_(); }
  std::vector<StemSegment> EnrichStemSegments(std::vector<StemSegment> segments) const override;
  std::vector<QuestionOption> EnrichQuestionOptions(
      std::vector<QuestionOption> options) const override;
  InitResponse InitUpload(int64_t bank_id, const std::string& content_type,
                          const std::string& file_name) const override;
  InitResponse InitPoolUpload(int64_t pool_item_id, const std::string& content_type,
                              const std::string& file_name) const override;
  Asset CompleteUpload(int64_t bank_id, const std::string& object_key,
                       const std::string& content_type, const std::string& file_name,
                       int64_t size_bytes) const override;
  Asset CompletePoolUpload(int64_t pool_item_id, const std::string& object_key,
                           const std::string& content_type, const std::string& file_name,
                           int64_t size_bytes) const override;

 private:
  void Segments(std::vector<StemSegment>& segments) const;
  void Options(std::vector<QuestionOption>& options) const;
  InitResponse Init(bool pool, int64_t owner_id, const std::string& content_type,
                    const std::string& file_name) const;
  Asset Complete(bool pool, int64_t owner_id, const std::string& object_key,
                 const std::string& content_type, const std::string& file_name,
                 int64_t size_bytes) const;

  const s3::Client& client_;
  URLRewriter rewrite_;
  // Download links signed for an object key, each reused while more than half of its lifetime
  // remains: a polled paper signs each picture once every few minutes, not on every reply.
  struct SignedLink {
    std::string url;  // as rewritten
    std::chrono::steady_clock::time_point signed_at;
  };
  static constexpr std::size_t kMaxSignedLinks = 50000;
  mutable std::mutex links_mu_;
  mutable std::unordered_map<std::string, SignedLink> links_;

 public:
  // The clock the link reuse is measured on (tests move it forward).
  void SetClockForTest(std::function<std::chrono::steady_clock::time_point()> now) {
    now_ = std::move(now);
  }

 private:
  std::function<std::chrono::steady_clock::time_point()> now_ = [] {
    return std::chrono::steady_clock::now();
  };
};

}  // namespace orvella::questionbankmedia
