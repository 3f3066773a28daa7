// The experiment media service as the terminal endpoints see it.
#pragma once

#include <cstdint>
#include <optional>

#include "internal/devicehandler/services.h"

namespace orvella::repository {
// Declaring the names is enough here, since the class keeps only references to them.
struct Store;
}
namespace orvella::experimentmedia {
class Service;
}

namespace orvella::devicehandler {

// Implements the ExperimentMedia interface over a store and a media service that it borrows. Both
// are bound at construction and must outlive the object, and reference members also mean it cannot
// be assigned to afterwards.
class ServiceExperimentMedia : public ExperimentMedia {
 public:
  ServiceExperimentMedia(repository::Store& store, const experimentmedia::Service& media)
      : store_(store), media_(media) {}
  std::optional<DeviceExperiment> ForDevice(int64_t experiment_id) override;
  std::optional<web::ojson> SessionExperiment(int64_t experiment_id) override;
  bool HasStorage() override;
  web::ojson ResolvedMedia(const repository::Experiment& e) override;
  web::ojson InitUpload(const experimentmedia::InitUpload& in) override;
  repository::Experiment CompleteUpload(const experimentmedia::CompleteUpload& in) override;

 private:
  repository::Store& store_;
  // Const, so uploads too go through the service's const methods.
  const experimentmedia::Service& media_;
};

}  // namespace orvella::devicehandler
