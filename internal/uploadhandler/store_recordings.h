// The upload handler's view of the seat recordings in the database: the merge of a terminal's
// completed recordings into its submission.
#pragma once

#include "internal/uploadhandler/handler.h"

namespace orvella::uploadhandler {

class StoreRecordings : public Recordings {
 public:
  explicit StoreRecordings(repository::Store& store) : store_(store) {}
  // "device seat not found" and a missing session or experiment ("not found") are refusals.
  std::vector<std::string> MergeSubmissionRecordings(int64_t session_id,
                                                     std::string_view device_id) override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::uploadhandler
