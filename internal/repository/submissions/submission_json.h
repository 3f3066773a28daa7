// The reply forms of a submission and its files, shared by the staff views that show them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvella::repository {

struct Submission;
struct SubmissionFile;

// A submission with its "files" (left out when none); optional keys left out when unset, the
// usage documents and rubric scores embedded as JSON; times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const Submission& v);
// "server_md5", the media facts and "play_url" left out when unset or empty.
nlohmann::ordered_json ToJSON(const SubmissionFile& v);
// {"items": [...]} of submissions, written; [] for none.
std::string SubmissionItemsJSON(const std::vector<Submission>& list);

}  // namespace orvella::repository
