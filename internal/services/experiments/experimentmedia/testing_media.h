// Experiment media that stores nothing, for other packages' unit tests: nothing resolved, every
// upload refused, an object store never reached. A test derives from it and overrides what it
// watches. Never part of the server.
#pragma once

#include "internal/services/experiments/experimentmedia/service.h"
#include "platform/s3/s3.h"

namespace orvella::experimentmedia {

class StubExperimentMedia : public ExperimentMedia {
 public:
  const s3::Client& client() const override { return client_; }
  InitResponse InitUploadOpts(const InitUpload&) const override {
    throw MediaError("storage unavailable");
  }
  repository::Experiment CompleteUploadOpts(const CompleteUpload&) const override {
    throw MediaError("storage unavailable");
  }
  repository::Experiment DeleteMedia(int64_t, const std::string&, const std::string&,
                                     std::optional<int64_t>) const override {
    throw MediaError("storage unavailable");
  }
  EnrichedExperiment Enrich(const repository::Experiment& e) const override {
    return EnrichedExperiment{e, std::nullopt, std::nullopt};
  }
  std::optional<EnrichedExperiment> EnrichByID(int64_t) const override { return std::nullopt; }
  ojson EnrichForDevice(const repository::Experiment&) const override { return ojson::object(); }
  std::string PresignGet(const std::string&, const std::string&) const override {
    throw MediaError("storage unavailable");
  }
  repository::Experiment CopyMediaForClone(int64_t,
                                           const repository::Experiment& clone) const override {
    return clone;
  }

 private:
  const s3::Client client_{s3::Config{.endpoint = "127.0.0.1:1"}};  // nothing listens there
};

}  // namespace orvella::experimentmedia
