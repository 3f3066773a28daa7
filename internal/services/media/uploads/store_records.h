// The upload service's records in the database (upload tasks, the submission a completed upload
// joins, the session's upload-priority seats and the session event log) and the terminals'
// presence in Redis.
#pragma once

#include "internal/services/media/uploads/records.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::online {
class Tracker;
}

namespace orvella::upload {

class StoreRecords : public Records {
 public:
  StoreRecords(repository::Store& store, online::Tracker& presence)
      : store_(store), presence_(presence) {}

  std::vector<TerminalSlots> ActiveUploadSlots() override;
  std::vector<bool> ArePresent(const std::vector<std::string>& device_ids) override;
  std::vector<std::string> ListSessionUploadPrioritySeats(int64_t session_id) override;
  bool HasPendingUploadsFromPrioritySeats(int64_t session_id,
                                          const std::vector<std::string>& seat_nos) override;
  std::optional<std::string> GetSessionDeviceSeatNo(int64_t session_id,
                                                    std::string_view device_id) override;
  SubmissionRef GetOrCreateSubmission(int64_t session_id, std::string_view device_id) override;
  void CreateUploadTask(const UploadTask& task) override;
  UploadTask GetUploadTask(std::string_view id) override;
  bool CompleteUploadTask(std::string_view task_id, const std::string& server_md5,
                          int64_t size_bytes, const CompletedFile& file) override;
  void FailUploadTask(std::string_view task_id) override;
  void AppendSessionEvent(int64_t session_id, std::string_view event_type,
                          const std::string& payload_json) override;

  // The terminal's "uploading" submission becomes "submitted" (with the exam candidate when
  // given). Throws Error("submission not found or already submitted") when there is none.
  void FinishSubmission(int64_t session_id, std::string_view device_id,
                        std::optional<int64_t> exam_candidate_id);
  // Whether the submission holds a file of the role.
  bool HasSubmissionFileRole(int64_t submission_id, std::string_view file_role);

 private:
  repository::Store& store_;
  online::Tracker& presence_;
};

}  // namespace orvella::upload
