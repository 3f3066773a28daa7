// The portal's experiment media, resolved by the experiment media service.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/studentauthhandler/studentauthhandler.h"

namespace orvella::experimentmedia {
class Service;
}

namespace orvella::studentauthhandler {

class ServiceExperimentMedia : public ExperimentMedia {
 public:
  ServiceExperimentMedia(repository::Store& store, const experimentmedia::Service& media)
      : store_(store), media_(media) {}
  // Nothing when the experiment cannot be read.
  std::optional<ExperimentMediaURLs> Resolve(int64_t experiment_id) override;

 private:
  repository::Store& store_;
  const experimentmedia::Service& media_;
};

}  // namespace orvella::studentauthhandler
