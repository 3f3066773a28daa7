// An upload service without an object store, for other packages' unit tests: the default policy,
// and every slot or address refused. A test derives from it and overrides what it watches.
// Never part of the server.
#pragma once

#include <stdexcept>

#include "internal/services/media/uploads/service.h"

namespace orvella::upload {

class StubUploads : public Uploads {
 public:
  ojson Policy() const override {
    return ojson{{"max_concurrent", kDefaultMaxConcurrent},
                 {"global_max_concurrent", kDefaultGlobalMaxConcurrent},
                 {"priority_roles", DefaultPriorityRoles()}};
  }
  ojson UploadPolicyForSession(int64_t, std::string_view) const override { return Policy(); }
  ojson UploadPolicyWithSeats(int64_t, std::string_view, std::vector<std::string>) const override {
    return Policy();
  }
  InitResponse InitUpload(std::string_view, int64_t, const InitRequest&) const override {
    throw Error("storage unavailable");
  }
  void CompleteUpload(std::string_view, const CompleteRequest&) const override {
    throw Error("storage unavailable");
  }
  std::string PresignedGetURL(const std::string&, const std::string&) const override {
    throw std::runtime_error("storage unavailable");
  }
};

}  // namespace orvella::upload
