// The reply forms of the science library's resources, teachers' own coursewares and their share
// links, keys in the records' order: stored content as its JSON value (the text itself should it
// not parse), times RFC 3339 with fractions.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct ScienceResource;
struct MyCourseware;
struct CoursewareShare;

nlohmann::ordered_json ToJSON(const ScienceResource& r);
// "source_resource_id" left out when absent.
nlohmann::ordered_json ToJSON(const MyCourseware& m);
// "expires_at", "created_by" and "share_url" left out when empty.
nlohmann::ordered_json ToJSON(const CoursewareShare& s);

}  // namespace orvella::repository
