/*
 * Builds, checks and moves object keys by plain text prefix. BuildObjectKey, ValidateObjectKey and
 * RewriteObjectKey all take the folder from TaskPrefix, so a key built for a task passes the check
 * for that same task.
 */
#include "pkg/examcandidatemedia/keys.h"

#include <string>

namespace orvella::examcandidatemedia {
namespace {

bool HasPrefix(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string TaskPrefix(int64_t exam_task_id) {
  return std::string(kKeyPrefix) + std::to_string(exam_task_id) + "/";
}

std::string BuildObjectKey(int64_t exam_task_id, std::string_view upload_id, std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) ext = "bin";
  return TaskPrefix(exam_task_id) + std::string(upload_id) + "." + std::string(ext);
}

void ValidateObjectKey(int64_t exam_task_id, std::string_view object_key) {
  if (!HasPrefix(object_key, TaskPrefix(exam_task_id))) throw InvalidObjectKey();
}

RewrittenKey RewriteObjectKey(std::string_view object_key, int64_t source_task_id,
                              int64_t target_task_id) {
  const std::string target = TaskPrefix(target_task_id);
  // The target is tried before the source, so rewriting a key that was already moved returns it
  // with already_local set instead of throwing ObjectKeyMismatch.
  if (HasPrefix(object_key, target)) return {std::string(object_key), true};
  const std::string source = TaskPrefix(source_task_id);
  if (!HasPrefix(object_key, source)) throw ObjectKeyMismatch();
  return {target + std::string(object_key.substr(source.size())), false};
}

}  // namespace orvella::examcandidatemedia
