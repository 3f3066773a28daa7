// The upload service seen by the handlers that use it: the terminal payload's upload policy and
// the student portal's download addresses.
#pragma once

#include <string>
#include <string_view>

#include "internal/devicehandler/services.h"
#include "internal/studentauthhandler/studentauthhandler.h"
#include "internal/upload/service.h"
#include "internal/upload/store_records.h"
#include "internal/uploadhandler/handler.h"

namespace orvella::server {

class DeviceUploadService : public devicehandler::UploadService {
 public:
  explicit DeviceUploadService(const upload::Service& s) : s_(s) {}
  web::ojson UploadPolicyForSession(int64_t session_id, std::string_view seat_no) override {
    return s_.UploadPolicyForSession(session_id, seat_no);
  }
  web::ojson Policy() override { return s_.Policy(); }
  std::string PresignedGetURL(std::string_view bucket, std::string_view object_key) override {
    return s_.PresignedGetURL(std::string(bucket), std::string(object_key));
  }

 private:
  const upload::Service& s_;
};

class UploadDownloadSigner : public studentauthhandler::DownloadSigner {
 public:
  explicit UploadDownloadSigner(const upload::Service& s) : s_(s) {}
  std::string PresignedGetURL(const std::string& bucket, const std::string& object_key) override {
    return s_.PresignedGetURL(bucket, object_key);
  }

 private:
  const upload::Service& s_;
};

// The upload handler's submissions store.
class UploadSubmissions : public uploadhandler::Submissions {
 public:
  explicit UploadSubmissions(upload::StoreRecords& r) : r_(r) {}
  uploadhandler::Submission GetOrCreateSubmission(int64_t session_id,
                                                  std::string_view device_id) override {
    upload::SubmissionRef s = r_.GetOrCreateSubmission(session_id, device_id);
    return {s.id, s.seat_no};
  }
  void FinishSubmission(int64_t session_id, std::string_view device_id,
                        std::optional<int64_t> exam_candidate_id) override {
    try {
      r_.FinishSubmission(session_id, device_id, exam_candidate_id);
    } catch (const upload::Error& e) {
      throw uploadhandler::Refusal(e.what());
    }
  }
  bool HasSubmissionFileRole(int64_t submission_id, std::string_view file_role) override {
    return r_.HasSubmissionFileRole(submission_id, file_role);
  }

 private:
  upload::StoreRecords& r_;
};

}  // namespace orvella::server
