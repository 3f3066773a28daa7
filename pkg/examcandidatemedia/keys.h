// Object keys of exam candidates' photos: "exam-candidates/<task>/<upload id>.<ext>" in the bucket
// "videos". The task's folder ties a photo to one exam task; a school that takes over a task of its
// upper node moves the keys into its own task's folder.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::examcandidatemedia {

inline constexpr char kBucket[] = "videos";
inline constexpr char kKeyPrefix[] = "exam-candidates/";

// A key outside the folder of the task it is given for.
class InvalidObjectKey : public std::invalid_argument {
 public:
  InvalidObjectKey() : std::invalid_argument("invalid object key prefix") {}
};

// A key that lies in neither the source's nor the target's folder.
class ObjectKeyMismatch : public std::invalid_argument {
 public:
  ObjectKeyMismatch() : std::invalid_argument("object key prefix mismatch") {}
};

// The task's folder, "exam-candidates/<task>/" (the slash included, so task 70's keys are not task
// 7's).
std::string TaskPrefix(int64_t exam_task_id);

// "exam-candidates/<task>/<upload id>.<ext>": one leading "." of the extension is removed and an
// empty extension becomes "bin".
std::string BuildObjectKey(int64_t exam_task_id, std::string_view upload_id, std::string_view ext);

// Throws InvalidObjectKey unless the key begins with the task's folder.
void ValidateObjectKey(int64_t exam_task_id, std::string_view object_key);

struct RewrittenKey {
  std::string key;
  bool already_local = false;  // the key was in the target's folder and is given back unchanged
};

// A key of the source task moved into the target task's folder (the rest unchanged); a key already
// in the target's folder comes back as it is. Throws ObjectKeyMismatch for any other key.
RewrittenKey RewriteObjectKey(std::string_view object_key, int64_t source_task_id,
                              int64_t target_task_id);

}  // namespace orvella::examcandidatemedia
