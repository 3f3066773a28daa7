/*
 * Stages a session's files for dispatch, either uploaded through a presigned slot or taken over
 * from its teaching assets. InitUpload signs the slot and stores nothing; CompleteUpload measures
 * and hashes the object, then writes the staged row. ImportTeachingAssets writes rows with a size
 * but no digests, which EnsureDigests fills in later. Both hash through ObjectDigests.
 * DeleteStagedObject removes an object only from the session's dispatch folder, once no row refers
 * to it.
 */
#include "internal/services/media/filedispatch/service.h"

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/screens/session_teaching_assets.h"
#include "internal/repository/sessions/session.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::filedispatchmedia {
namespace {

// Each object-store call of a request has this long; reading a whole file somewhat more.
constexpr std::chrono::seconds kStoreCallTimeout{30};
constexpr std::chrono::seconds kReadTimeout{300};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

MdCtx NewDigest(const EVP_MD* md) {
  MdCtx ctx(EVP_MD_CTX_new());
  // EVP_MD_CTX_new returns null when allocation fails, so the pointer is tested before the init,
  // which reports success as 1.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
    throw std::runtime_error("digest unavailable");
  }
  return ctx;
}

// Ends the digest; the context takes no more data unless initialised again. The buffer fits the
// largest digest and len gives the real size: 16 bytes for MD5 and 32 for SHA-256, hence 32 and 64
// hex characters.
std::string FinishHex(EVP_MD_CTX* ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, out, &len) != 1) throw std::runtime_error("digest failed");
  return crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

// The key lies in the folder: it begins with it and names no "." or ".." segment, nor holds a
// backslash, so no store can read it as a path out of the folder.
bool KeyInFolder(std::string_view key, std::string_view folder) {
  if (key.size() <= folder.size() || key.substr(0, folder.size()) != folder) return false;
  if (key.find('\\') != std::string_view::npos) return false;
  std::string_view rest = key.substr(folder.size());
  // Takes one segment a round. For the rest "a/../b" it accepts "a" and returns false at "..";
  // "a//b" and "a/" both fail on an empty segment. After the last slash, substr with npos takes
  // all that is left.
  while (true) {
    const size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

}  // namespace

// InitUpload and both folder checks build on this string: after a change, CompleteUpload would
// refuse keys issued before it and DeleteStagedObject would leave their objects in place.
std::string DispatchPrefix(int64_t session_id) {
  return "lessons/" + std::to_string(session_id) + "/dispatch/";
}

std::string ContentTypeForAsset(std::string_view asset_type) {
  if (asset_type == "pdf") return "application/pdf";
  if (asset_type == "image") return "image/jpeg";
  if (asset_type == "video") return "video/mp4";
  return kDefaultContentType;
}

Service::Service(const s3::Client& client, repository::Store& store, URLRewriter rewrite)
    : client_(client), store_(store), rewrite_(std::move(rewrite)) {}

std::string Service::Rewrite(const std::string& url) const {
  return rewrite_ ? rewrite_(url) : url;
}

InitResponse Service::InitUpload(int64_t session_id, std::string_view content_type,
                                 std::string_view file_name, int64_t size_bytes) const {
  // This is the client's announced size, refused early to spare the upload; CompleteUpload
  // measures the object itself. The shift by 20 divides by 1048576 for the message.
  if (size_bytes > kMaxFileBytes) {
    throw Error("file exceeds " + std::to_string(kMaxFileBytes >> 20) + " MB limit");
  }
  repository::GetSession(store_, session_id);  // NotFound passes
  InitResponse out;
  out.upload_id = crypto::Uuid4();
  out.bucket = kBucket;
  out.object_key =
      DispatchPrefix(session_id) + out.upload_id + objectserve::KeyExtension(file_name);
  // Any file may be dispatched.
  out.content_type = objectserve::AnyFileSlotType(content_type, out.object_key);
  try {
    out.upload_url =
        Rewrite(client_.PresignPut(kBucket, out.object_key, kUploadURLLifetime, out.content_type));
  } catch (const std::exception& e) {
    throw Error(std::string("presign: ") + e.what());
  }
  out.expires_at = std::chrono::system_clock::now() + kUploadURLLifetime;
  return out;
}

repository::FileDispatchStagedFile Service::CompleteUpload(int64_t session_id,
                                                           std::optional<int64_t> created_by,
                                                           const CompleteRequest& in) const {
  const repository::Session s = repository::GetSession(store_, session_id);
  // Comes before the lookup of an earlier completion, so even a repeated call is refused once the
  // session has stopped running.
  if (s.status != repository::kSessionRunning) throw Error("session is not running");
  // A completion sent again for the slot answers the row the first one staged.
  if (std::optional<repository::FileDispatchStagedFile> first =
          repository::FindFileDispatchStagedByUploadID(store_, session_id, in.upload_id)) {
    return *first;
  }
  if (!KeyInFolder(in.object_key, DispatchPrefix(session_id))) {
    throw Error("invalid object_key for session");
  }
  if (in.size_bytes > kMaxFileBytes) throw Error("file exceeds size limit");

  // The real size first, so that an oversized object is never read.
  s3::ObjectInfo info;
  try {
    info = client_.StatObject(kBucket, in.object_key, s3::After(kStoreCallTimeout));
  } catch (const std::exception& e) {
    // An outage keeps its own type, so callers can tell it from a refused file; a missing object
    // ends up under "read object: ".
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw Error(std::string("read object: ") + e.what());
  }
  if (info.size > kMaxFileBytes) throw Error("file exceeds size limit");
  // An announced size of 0 or less counts as not given and skips the comparison.
  if (in.size_bytes > 0 && in.size_bytes != info.size) throw Error("size mismatch");

  ObjectDigest d;
  try {
    d = ObjectDigests(kBucket, in.object_key);
  } catch (const std::exception& e) {
    if (s3::IsUnavailable(e)) throw s3::Unavailable();
    throw Error(std::string("read object: ") + e.what());
  }
  // The object may have been replaced between the two reads: the bytes read count.
  if (d.size_bytes > kMaxFileBytes) throw Error("file exceeds size limit");
  if (in.size_bytes > 0 && in.size_bytes != d.size_bytes) throw Error("size mismatch");
  // The client's MD5 is optional. Surrounding blanks and upper-case hex are tolerated, since the
  // comparison itself is exact.
  const std::string want = text::ToLower(text::TrimSpace(in.md5));
  if (!want.empty() && want != d.md5) throw Error("md5 mismatch");

  repository::NewStagedFile row;
  row.session_id = session_id;
  row.file_name = in.file_name;
  row.content_type = in.content_type.empty() ? std::string(kDefaultContentType) : in.content_type;
  // The size and both digests come from the same read, so they describe the same bytes.
  row.size_bytes = d.size_bytes;
  row.object_key = in.object_key;
  row.bucket = kBucket;
  row.md5 = d.md5;
  row.sha256 = d.sha256;
  row.created_by = created_by;
  return repository::StageFileDispatchUpload(store_, row, in.upload_id);
}

std::vector<repository::FileDispatchStagedFile> Service::ImportTeachingAssets(
    int64_t session_id, const std::vector<std::string>& asset_ids,
    std::optional<int64_t> created_by) const {
  std::vector<repository::TeachingAsset> assets;
  try {
    assets = repository::ListSessionTeachingAssets(store_, session_id);
  } catch (const repository::NotFound&) {
    return {};
  } catch (const std::exception& e) {
    // A list that does not read offers no asset: each is skipped like an unknown one.
    log::Warn("read teaching assets failed",
              {{"session_id", session_id}, {"error", std::string(e.what())}});
    return {};
  }

  // The asset of each requested ID (the first with exactly that ID), in request order.
  std::vector<const repository::TeachingAsset*> picked;
  for (const std::string& raw : asset_ids) {
    const std::string id = text::TrimSpace(raw);
    const repository::TeachingAsset* found = nullptr;
    for (const auto& a : assets) {
      if (a.id == id) {
        // Points into assets, which must therefore stay unchanged until picked is last used.
        found = &a;
        break;
      }
    }
    // An asset without an object names nothing a terminal could fetch.
    if (found != nullptr && !text::TrimSpace(found->object_key).empty()) picked.push_back(found);
  }
  if (picked.empty()) return {};

  std::vector<std::string> keys;
  for (const auto* a : picked) keys.push_back(text::TrimSpace(a->object_key));
  std::map<std::string, repository::FileDispatchStagedFile> staged =
      repository::FindFileDispatchStagedByObjectKeys(store_, session_id, keys);

  // New assets, once each, with their object's real size.
  std::vector<repository::NewStagedFile> fresh;
  std::set<std::string> seen;
  for (const auto* a : picked) {
    const std::string key = text::TrimSpace(a->object_key);
    // Requesting "a", "b", "a" leaves three picks but at most two new rows, as insert reports
    // false for a key already seen. The key is marked before the object is looked up, so a failed
    // lookup is not repeated either.
    if (staged.contains(key) || !seen.insert(key).second) continue;
    const std::string bucket = a->bucket.empty() ? std::string(kBucket) : a->bucket;
    s3::ObjectInfo info;
    try {
      // A failure here, an unreachable store included, drops only this asset, whereas
      // CompleteUpload would throw.
      info = client_.StatObject(bucket, key, s3::After(kStoreCallTimeout));
    } catch (const std::exception& e) {
      log::Warn(
          "teaching asset object unavailable",
          {{"session_id", session_id}, {"object_key", key}, {"error", std::string(e.what())}});
      continue;
    }
    repository::NewStagedFile row;
    row.session_id = session_id;
    row.file_name = a->file_name;
    row.content_type = ContentTypeForAsset(a->asset_type);
    row.size_bytes = info.size;
    row.object_key = key;
    row.bucket = bucket;
    row.created_by = created_by;
    fresh.push_back(std::move(row));
  }
  for (auto& row : repository::CreateFileDispatchStagedFiles(store_, fresh)) {
    // Copied before the row is moved, so that the row keeps its own object_key.
    std::string key = row.object_key;
    staged.emplace(std::move(key), std::move(row));
  }

  std::vector<repository::FileDispatchStagedFile> out;
  // Walks picked again because the map does not keep request order. "a", "b", "a" returns the row
  // of "a" twice, which is why rows are copied, not moved; assets skipped above are not in the map
  // and drop out.
  for (const auto* a : picked) {
    auto it = staged.find(text::TrimSpace(a->object_key));
    if (it != staged.end()) out.push_back(it->second);
  }
  return out;
}

void Service::EnsureDigests(std::vector<repository::FileDispatchStagedFile>& files) const {
  std::vector<repository::StagedDigest> computed;
  for (auto& f : files) {
    // A filled SHA-256 marks the row as done, so its object is not read again.
    if (!f.sha256.empty()) continue;
    ObjectDigest d;
    try {
      d = ObjectDigests(f.bucket, f.object_key);
    } catch (const std::exception& e) {
      if (s3::IsUnavailable(e)) throw s3::Unavailable();
      throw Error(std::string("read object: ") + e.what());
    }
    f.sha256 = d.sha256;
    // Replaced by the count of bytes just read, so the size matches the digest even if the object
    // changed since staging.
    f.size_bytes = d.size_bytes;
    computed.push_back({f.id, d.sha256, d.size_bytes});
  }
  // Written in one call after the loop: if a file fails, the exception leaves before anything is
  // stored, although earlier entries of files are already updated in memory.
  repository::SetFileDispatchStagedDigests(store_, computed);
}

std::string Service::PresignDownload(std::string_view bucket, std::string_view object_key) const {
  return Rewrite(client_.PresignGet(std::string(bucket), std::string(object_key),
                                    kDownloadURLLifetime, objectserve::PlayLinkQuery(object_key)));
}

void Service::DeleteObject(std::string_view bucket, std::string_view object_key) const {
  const std::string b = text::TrimSpace(bucket);
  const std::string k = text::TrimSpace(object_key);
  // A blank bucket or key names no object, so the call ends quietly.
  if (b.empty() || k.empty()) return;
  client_.RemoveObject(b, k, s3::After(kStoreCallTimeout));
}

bool Service::DeleteStagedObject(const repository::FileDispatchStagedFile& staged) const {
  // Imported rows point at the asset's own object. A key such as "lessons/7/assets/x.pdf" lies
  // outside "lessons/7/dispatch/", so the answer is false and the lesson keeps its file.
  if (staged.bucket != kBucket ||
      !KeyInFolder(staged.object_key, DispatchPrefix(staged.session_id))) {
    return false;
  }
  // Read after the row's delete committed: of two rows of one object deleted at once, the later
  // read sees neither and removes the object.
  if (repository::IsFileDispatchObjectReferenced(store_, staged.session_id, staged.bucket,
                                                 staged.object_key)) {
    return false;
  }
  DeleteObject(staged.bucket, staged.object_key);
  return true;
}

ObjectDigest Service::ObjectDigests(std::string_view bucket, std::string_view object_key) const {
  MdCtx md5 = NewDigest(EVP_md5());
  MdCtx sha = NewDigest(EVP_sha256());
  ObjectDigest out;
  // Feeds each chunk to both digests as it arrives, so one download gives size, MD5 and SHA-256
  // without gathering the file in memory here. An empty object gives size 0 and the digests of
  // empty input.
  client_.GetObjectTo(
      std::string(bucket), std::string(object_key),
      [&](std::string_view chunk) {
        EVP_DigestUpdate(md5.get(), chunk.data(), chunk.size());
        EVP_DigestUpdate(sha.get(), chunk.data(), chunk.size());
        out.size_bytes += static_cast<int64_t>(chunk.size());
        return true;
      },
      {}, s3::After(kReadTimeout));
  out.md5 = FinishHex(md5.get());
  out.sha256 = FinishHex(sha.get());
  return out;
}

}  // namespace orvella::filedispatchmedia
