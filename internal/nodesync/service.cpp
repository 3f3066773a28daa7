/*
 * Lays the node's stored settings over the configured ones and pulls experiment templates from the
 * upper node. The constructor settles settings_ and builds client_ from them. PullTemplates then
 * imports each pending item, has SyncTemplateMedia copy its files into the local object store, and
 * acknowledges the items that went through. A failed item does not stop the others.
 */
#include "internal/nodesync/service.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "internal/repository/upper/registered_schools.h"
#include "pkg/experimentmedia/media.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::nodesync {
namespace {

namespace em = experimentmedia;

constexpr auto kStoreCallTimeout = std::chrono::seconds(60);

// The node setting under `key` when present and not empty.
std::optional<std::string> NodeSetting(repository::Store& store, const std::string& key) {
  // An empty stored value counts as absent, so it cannot clear a value from the file.
  try {
    std::string v = repository::GetConfig(store, key);
    if (!v.empty()) return v;
  } catch (const std::exception&) {
    // A missing key or a failed read leaves the file's value.
  }
  return std::nullopt;
}

// A temporary file removed with its holder.
class TempFile {
 public:
  TempFile()
      : path_((std::filesystem::temp_directory_path() /
               ("orvella-template-" + crypto::RandomHex(12)))
                  .string()) {}
  ~TempFile() {
    // The error code overload keeps remove from throwing in a destructor; a file that was never
    // created is no error.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

Service::Service(const config::Config& cfg, repository::Store& store, const s3::Client& minio)
    : mode_(cfg.mode), store_(store), minio_(minio), settings_(cfg.sync) {
  if (auto v = NodeSetting(store, "sync_upper_url")) settings_.upper_url = *v;
  if (auto v = NodeSetting(store, "sync_school_code")) settings_.school_code = *v;
  if (auto v = NodeSetting(store, "sync_cloud_token")) settings_.sync_token = *v;
  // Only the exact text true switches sync on; any other stored text, such as 1, switches it off.
  if (auto v = NodeSetting(store, "sync_enabled")) settings_.enabled = *v == "true";
  // Filled after the overrides above, so the client gets the stored settings; a timeout of zero or
  // less becomes 30 seconds, or 600 for uploads.
  syncclient::Options o;
  o.upper_url = settings_.upper_url;
  o.school_code = settings_.school_code;
  o.sync_token = settings_.sync_token;
  o.timeout = std::chrono::seconds(settings_.timeout_sec > 0 ? settings_.timeout_sec : 30);
  o.upload_timeout = std::chrono::seconds(
      settings_.recording_timeout_sec > 0 ? settings_.recording_timeout_sec : 600);
  client_ = std::make_unique<syncclient::Client>(std::move(o));
}

bool Service::InboundPullEnabled() const {
  return settings_.enabled && client_->Enabled() && (mode_ == "school" || mode_ == "upper") &&
         !settings_.sync_token.empty() && !settings_.school_code.empty();
}

// Returns the number of items imported with their media, 0 when none is pending. An actor_id of
// zero or less is replaced by the first administrator.
int Service::PullTemplates(int64_t actor_id) const {
  if (!InboundPullEnabled()) throw SyncError("sync not enabled or not registered to upper");
  if (actor_id <= 0) actor_id = repository::FirstAdminUserID(store_);
  if (actor_id <= 0) throw SyncError("no admin user for template import");
  const std::vector<repository::TemplateItem> items = client_->GetPendingTemplates();
  if (items.empty()) return 0;
  std::vector<int64_t> done;
  for (const repository::TemplateItem& item : items) {
    try {
      repository::Experiment local = repository::ImportTemplateExperiment(store_, actor_id, item);
      // Media come before the status change, so a template whose files failed to arrive is not
      // enabled by this pull.
      SyncTemplateMedia(local, item);
      if (item.auto_enable) repository::SetExperimentStatus(store_, local.id, "enabled");
    } catch (const std::exception& e) {
      // The item stays pending on the upper node and comes again with the next pull.
      log::Warn("template import skipped", {{"publication_id", item.publication_id},
                                            {"template_id", item.template_id},
                                            {"error", std::string(e.what())}});
      continue;
    }
    done.push_back(item.publication_id);
  }
  // Sent once for the items that went through: with three pending and one failed, two are
  // acknowledged and 2 is returned. A throw here leaves imported items unacknowledged.
  if (!done.empty()) client_->AckTemplates(done);
  return static_cast<int>(done.size());
}

void Service::SyncTemplateMedia(const repository::Experiment& local,
                                const repository::TemplateItem& item) const {
  if (!client_->Enabled()) {
    throw SyncError("template media sync not available");
  }
  em::Media media = em::ParseMedia(local.media_json);
  std::vector<em::Step> steps = em::ParseSteps(local.steps_json);
  // These point into media and steps, so neither may be resized before the loop ends; edits made
  // through them are what the encoders write at the end.
  std::vector<em::Asset*> assets;
  if (media.info_image) assets.push_back(&*media.info_image);
  if (media.answer_card_image) assets.push_back(&*media.answer_card_image);
  for (em::DemoVideo& v : media.demo_videos) assets.push_back(&v.asset);
  for (em::Step& s : steps) {
    if (s.image) assets.push_back(&*s.image);
  }
  if (assets.empty()) return;
  const int64_t limit =
      settings_.max_recording_bytes > 0 ? settings_.max_recording_bytes : kDefaultMaxSyncBytes;

  for (em::Asset* a : assets) {
    if (a->object_key.empty()) continue;
    em::RewrittenKey target;
    try {
      target = em::RewriteObjectKey(a->object_key, item.template_id, local.id);
    } catch (const em::KeyError&) {
      continue;  // outside both folders: left as it is (readers never sign it)
    }
    if (target.already_target) {
      a->bucket = em::kBucket;
      continue;
    }
    // A copy left by an earlier attempt is reused when its size matches the declared one; without
    // a declared size the file is fetched again.
    if (a->size_bytes >= 1) {
      try {
        s3::ObjectInfo info =
            minio_.StatObject(em::kBucket, target.key, s3::After(kStoreCallTimeout));
        if (info.size == a->size_bytes) {
          a->object_key = target.key;
          a->bucket = em::kBucket;
          a->size_bytes = info.size;
          continue;
        }
      } catch (const std::exception&) {
        // Not there yet: fetch it.
      }
    }
    // Declared before the stream, so on a throw the stream is closed before the file is removed.
    TempFile tmp;
    std::ofstream out(tmp.path(), std::ios::binary | std::ios::trunc);
    int64_t received = 0;
    bool too_large = false;
    syncclient::Download d;
    try {
      d = client_->DownloadTemplateMedia(
          item.publication_id, item.template_id, a->object_key, [&](std::string_view chunk) {
            received += static_cast<int64_t>(chunk.size());
            // Tested before writing: at a limit of 100, chunks of 60 and 50 bytes make 110, and
            // the second is not written.
            if (received > limit) {
              too_large = true;
              return false;
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            return static_cast<bool>(out);
          });
    } catch (const std::exception& e) {
      if (too_large) throw SyncError("file " + a->object_key + " exceeds max size");
      throw SyncError("download " + a->object_key + ": " + e.what());
    }
    // Closing flushes the buffer, so a late write error shows only now and must be checked before
    // the upload.
    out.close();
    if (!out) throw SyncError("download " + a->object_key + ": write temporary file failed");
    s3::PutOptions put;
    put.content_type = d.content_type;
    try {
      minio_.FPutObject(em::kBucket, target.key, tmp.path(), put, s3::After(kStoreCallTimeout));
    } catch (const std::exception& e) {
      throw SyncError("store " + target.key + ": " + e.what());
    }
    a->object_key = target.key;
    a->bucket = em::kBucket;
    a->size_bytes = d.size_bytes;
    if (a->content_type.empty()) a->content_type = d.content_type;
  }
  // Reached only when no asset threw, so a failed one leaves the keys in the database unchanged,
  // while files already uploaded remain.
  repository::UpdateExperimentSyncAssets(store_, local.id, em::EncodeSteps(steps),
                                         em::EncodeMedia(media));
}

}  // namespace orvella::nodesync
