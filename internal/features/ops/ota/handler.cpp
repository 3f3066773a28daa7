/*
 * Records update releases and tells clients which one is current. An upload takes two calls:
 * InitUpload hands out a key and a presigned address without recording anything, and once the file
 * is there CompleteUpload checks the key, hashes the stored bytes and records the release. Publish
 * records a release without a file under a "manual/" key, by which Manifest chooses between the
 * recorded address and a freshly signed one. No state is kept here between the two upload calls,
 * so the client must send back the bucket and key it was given.
 */
#include "internal/features/ops/ota/handler.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "internal/repository/core/errors.h"
#include "internal/repository/ota/ota.h"
#include "internal/repository/ota/ota_json.h"
#include "internal/runtime/storage/clients.h"
#include "pkg/callbackurl/callbackurl.h"
#include "pkg/objectkey/objectkey.h"
#include "pkg/objectserve/objectserve.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"

namespace orvella::features::ops::ota {
namespace {

// Covers upload and download addresses alike, and is also used for the "expires_at" that
// InitUpload reports.
constexpr auto kLinkLife = std::chrono::seconds(1800);
constexpr char kInvalidDownloadURL[] =
    "invalid download_url: an http or https address with a host and no user information";
constexpr auto kStatTimeout = std::chrono::seconds(10);
// Reading a whole release file for its digest.
constexpr auto kDigestTimeout = std::chrono::minutes(30);

// Must stay in step with the key Publish writes, "manual/1.2.0" for version "1.2.0". A key from
// InitUpload goes on past the version with a slash and a name, so it cannot be equal, even for a
// component called "manual".
bool IsManualKey(const repository::OtaRelease& r) { return r.object_key == "manual/" + r.version; }

}  // namespace

std::string ReleaseFolder(const std::string& component, const std::string& version) {
  return component + "/" + version + "/";
}

void Handler::TerminalManifest(web::Context& c) const { Manifest(c, "terminal"); }
void Handler::ServerManifest(web::Context& c) const { Manifest(c, "orvella-server"); }

void Handler::Manifest(web::Context& c, const std::string& component) const {
  repository::OtaRelease r;
  try {
    r = repository::GetCurrentOtaRelease(store, component);
  } catch (const repository::NotFound&) {
    // Answered with 200, so that a client can tell a component without a release from a failed
    // read.
    return c.JSON(200, web::ojson{{"component", component},
                                  {"version", "0.0.0"},
                                  {"message", "no release published"}});
  } catch (const std::exception& e) {
    log::Error("ota manifest: read failed",
               {{"component", component}, {"error", pg::ErrorMessage(e)}});
    return c.Error(500, "manifest failed");
  }
  web::ojson j = {{"component", r.component},
                  {"version", r.version},
                  {"release_notes", r.release_notes},
                  {"size_bytes", r.size_bytes},
                  {"published_at", text::FormatRFC3339(r.published_at)}};
  // Left out rather than sent empty; Publish sets no digest, as it has no file to read.
  if (!r.sha256.empty()) j["sha256"] = r.sha256;
  if (IsManualKey(r)) {
    // Published without a file: the address given then, or none.
    if (!r.download_url.empty()) j["download_url"] = r.download_url;
  } else {
    // Signed anew on each read, because an address expires. If signing fails, the manifest still
    // goes out with 200 but without "download_url", so clients must cope with its absence.
    try {
      j["download_url"] = clients.RewritePresignedURL(
          clients.minio().PresignGet(r.bucket, r.object_key, kLinkLife));
    } catch (const std::exception& e) {
      log::Warn("ota manifest: presign failed",
                {{"key", r.object_key}, {"error", std::string(e.what())}});
    }
  }
  c.JSON(200, j);
}

void Handler::ListReleases(web::Context& c) const {
  web::ojson items = web::ojson::array();
  // Nothing is caught here: a failed read leaves the method as an exception for the caller to
  // answer.
  for (const auto& r : repository::ListOtaReleases(store, c.Query("component"))) {
    items.push_back(repository::ToJSON(r));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::InitUpload(web::Context& c) const {
  std::string component, version, file_name, content_type;
  web::Binder b(c);
  b.Text("component", component).Required();
  b.Text("version", version).Required();
  b.Text("file_name", file_name).Required();
  b.Text("content_type", content_type);
  if (!b.Ok()) return b.Fail();
  // Only a plain extension travels into the key (1 to 10 letters or digits).
  const std::string key =
      ReleaseFolder(component, version) + crypto::Uuid4() + objectkey::Extension(file_name, "");
  // Component and version come from the request and become parts of the key, so the finished key
  // is checked before an address is signed for it.
  if (!objectkey::Safe(key)) return c.Error(400, "invalid component or version");
  // Any file may be a release; the store takes the upload only with the type signed here.
  const std::string type = objectserve::AnyFileSlotType(content_type, key);
  std::string url;
  try {
    url = clients.RewritePresignedURL(clients.minio().PresignPut(kBucket, key, kLinkLife, type));
  } catch (const std::exception& e) {
    log::Error("ota upload: presign failed", {{"key", key}, {"error", std::string(e.what())}});
    return c.Error(500, "presign failed");
  }
  // The type goes back as well because the one signed may differ from the one the client asked
  // for, and the upload has to carry the signed one.
  c.JSON(200, web::ojson{
                  {"bucket", kBucket},
                  {"object_key", key},
                  {"upload_url", url},
                  {"expires_at", text::FormatRFC3339(std::chrono::system_clock::now() + kLinkLife)},
                  {"content_type", type}});
}

void Handler::CompleteUpload(web::Context& c) const {
  repository::OtaPublication p;
  bool set_current = false;
  web::Binder b(c);
  b.Text("component", p.component).Required();
  b.Text("version", p.version).Required();
  b.Text("bucket", p.bucket).Required();
  b.Text("object_key", p.object_key).Required();
  b.Text("release_notes", p.release_notes);
  b.Bool("set_current", set_current);
  if (!b.Ok()) return b.Fail();
  // Only a key InitUpload made for this component and version: its folder, one name below it.
  const std::string folder = ReleaseFolder(p.component, p.version);
  // For "terminal" and "1.2.0" the folder is "terminal/1.2.0/", 15 characters, so the search for a
  // further slash starts at index 15: "terminal/1.2.0/a.bin" has none, while
  // "terminal/1.2.0/x/a.bin" is refused.
  const bool ours = p.bucket == kBucket && objectkey::Under(p.object_key, folder) &&
                    p.object_key.find('/', folder.size()) == std::string::npos;
  if (!ours) return c.Error(400, "object not found");
  s3::ObjectInfo info;
  try {
    // Comes before the long read so that an upload that never arrived ends as a 400 and not as the
    // 500 of a failed read. It also supplies the size recorded below.
    info = clients.minio().StatObject(p.bucket, p.object_key, s3::Clock::now() + kStatTimeout);
  } catch (const std::exception& e) {
    log::Info("ota upload: no object", {{"key", p.object_key}, {"error", std::string(e.what())}});
    return c.Error(400, "object not found");
  }
  // The digest of the bytes as stored, read as a stream.
  crypto::Sha256Stream sha;
  try {
    clients.minio().GetObjectTo(
        p.bucket, p.object_key,
        [&sha](std::string_view chunk) {
          sha.Update(chunk);
          return true;
        },
        {}, s3::Clock::now() + kDigestTimeout);
  } catch (const std::exception& e) {
    log::Error("ota upload: read failed",
               {{"key", p.object_key}, {"error", std::string(e.what())}});
    return c.Error(500, "publish failed");
  }
  // Reached only when the read did not throw, so a read that broke off with an error leaves no
  // digest and no release.
  p.sha256 = sha.FinishHex();
  p.size_bytes = info.size;
  // Without "set_current" the release is recorded but not asked to become current; SetCurrent can
  // switch to it later.
  p.make_current = set_current;
  repository::OtaRelease stored;
  try {
    stored = repository::PublishOtaRelease(store, p);
  } catch (const std::exception& e) {
    log::Error("ota upload: publish failed", {{"error", pg::ErrorMessage(e)}});
    return c.Error(500, "publish failed");
  }
  c.JSON(200, repository::ToJSON(stored));
}

void Handler::Publish(web::Context& c) const {
  repository::OtaPublication p;
  std::string download_url, notes;
  web::Binder b(c);
  b.Text("component", p.component).Required();
  b.Text("version", p.version).Required();
  b.Text("download_url", download_url);
  b.Text("release_notes", notes);
  if (!b.Ok()) return b.Fail();
  // Terminals fetch what the manifest names: a web address only, never a file or another
  // protocol.
  if (!download_url.empty() && !callbackurl::Problem(download_url).empty()) {
    return c.Error(400, kInvalidDownloadURL);
  }
  p.release_notes = text::TrimSpace(notes);
  // Appended after the trim, so notes of "  Fixes " become "Fixes url:" followed by the address.
  if (!download_url.empty()) p.release_notes += " url:" + download_url;
  p.download_url = download_url;
  p.bucket = kBucket;
  // No object is uploaded for this key. It marks the release for IsManualKey, without which
  // Manifest would sign an address for a file that does not exist.
  p.object_key = "manual/" + p.version;
  p.make_current = true;
  try {
    repository::PublishOtaRelease(store, p);
  } catch (const std::exception& e) {
    log::Error("ota publish failed", {{"error", pg::ErrorMessage(e)}});
    return c.Error(500, "publish failed");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

void Handler::SetCurrent(web::Context& c) const {
  // An id that does not parse is looked up as 0. Only NotFound is answered here; other exceptions
  // go on to the caller.
  const int64_t id = text::ParseInt64(c.Param("id")).value_or(0);
  try {
    c.JSON(200, repository::ToJSON(repository::SetCurrentOtaRelease(store, id)));
  } catch (const repository::NotFound&) {
    c.Error(404, "not found");
  }
}

}  // namespace orvella::features::ops::ota
