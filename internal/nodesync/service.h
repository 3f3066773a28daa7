// Node synchronisation, the parts a node needs to receive templates from its upper node: the
// resolved sync settings (the configuration's sync section overlaid at start by the node
// settings that registration and the sync settings API store), the upper-node client built from
// them, and the template pull with its media copy.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "internal/config/config.h"
#include "internal/repository/core/store.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/template_import.h"
#include "internal/syncclient/syncclient.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::nodesync {

inline constexpr int64_t kDefaultMaxSyncBytes = 524288000;

// A refusal of a pull or a copy; what() is the text to answer with ("sync not enabled or not
// registered to upper", "no admin user for template import", "template media sync not
// available", "download <key>: …", "file <key> exceeds max size", "store <key>: …").
class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Service {
 public:
  // Resolves the settings (node settings sync_upper_url, sync_school_code, sync_cloud_token,
  // sync_enabled replace the file's values when present and not empty) and builds the client.
  Service(const config::Config& cfg, repository::Store& store, const s3::Client& minio);

  const config::SyncConfig& settings() const { return settings_; }
  const syncclient::Client& client() const { return *client_; }
  // Sync switched on, the client ready, mode "school" or "upper".
  bool InboundPullEnabled() const;

  // Pulls the pending templates: each is imported (the acting user, or the first administrator
  // when 0), its media copied and, when asked, the copy enabled; an item whose step fails is
  // skipped and stays pending. The others are acknowledged in one call. Returns how many were
  // acknowledged.
  int PullTemplates(int64_t actor_id) const;

  // Copies every object the imported experiment's media and steps refer to from the upper
  // node's template media into the bucket "videos" under the local experiment's folder (an
  // object already there with the recorded size is not fetched again), then stores the
  // rewritten references. The first object that cannot be fetched or stored fails the copy.
  void SyncTemplateMedia(const repository::Experiment& local,
                         const repository::TemplateItem& item) const;

 private:
  std::string mode_;
  repository::Store& store_;
  const s3::Client& minio_;
  config::SyncConfig settings_;
  std::unique_ptr<syncclient::Client> client_;
};

}  // namespace orvella::nodesync
