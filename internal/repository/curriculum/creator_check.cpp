/*
 * Turns an optional editor into a parameterised SQL condition on created_by.
 */
#include "internal/repository/curriculum/creator_check.h"

namespace orvella::repository {

std::string CreatorCondition(pg::Args& args, const std::optional<CreatorCheck>& editor) {
  const std::string any = "$" + std::to_string(args.Add(!editor || editor->admin));
  // The `> 0` test keeps user 0 from matching a created_by of 0.
  const std::string user = "$" + std::to_string(args.Add(editor ? editor->user_id : int64_t{0}));
  return "(" + any + " OR (created_by = " + user + " AND " + user + " > 0))";
}

}  // namespace orvella::repository
