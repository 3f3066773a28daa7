// Who asks to change a curriculum record that only its creator or an administrator may change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pg/params.h"

namespace orvella::repository {

struct CreatorCheck {
  int64_t user_id = 0;
  bool admin = false;  // an administrator changes every record

  // A record without a creator is changed by administrators only.
  bool Allows(std::optional<int64_t> created_by) const {
    return admin || (created_by && user_id > 0 && *created_by == user_id);
  }
};

// The check for a caller of that account and token role ("admin" changes every record).
inline CreatorCheck CreatorCheckFor(int64_t user_id, std::string_view role) {
  return CreatorCheck{.user_id = user_id, .admin = role == "admin"};
}

// The SQL condition a row passes when the editor may change it:
// "($n OR (created_by = $m AND $m > 0))", the two values added to `args`; every row passes
// without an editor.
std::string CreatorCondition(pg::Args& args, const std::optional<CreatorCheck>& editor);

}  // namespace orvella::repository
