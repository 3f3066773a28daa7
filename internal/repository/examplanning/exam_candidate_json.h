// The reply forms of exam candidates, shared by every endpoint that answers with a candidate (the
// candidate API, its CSV and exam-day changes) and of a roster class's import.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/repository/core/paging.h"

namespace orvella::repository {

struct ExamCandidateRecord;
struct ImportFromOrgClassResult;

// A candidate: the optional keys (identity, group, slot, paper, photo, late-add and correction
// details) left out when null, zero or empty; "photo_url" is the given download address, left out
// when none or empty. Times RFC 3339 to the second.
nlohmann::ordered_json ToJSON(const ExamCandidateRecord& c,
                              const std::optional<std::string>& photo_url);

// The page record {"items", "total", "page", "page_size"} of candidates, written; `photo_url`
// gives each candidate's photo address (none: no "photo_url").
using CandidatePhotoURL = std::function<std::optional<std::string>(const ExamCandidateRecord&)>;
std::string ExamCandidatePageJSON(const PageOf<ExamCandidateRecord>& page,
                                  const CandidatePhotoURL& photo_url);

// {"imported", "skipped", "failed", "errors" (left out when empty)}.
nlohmann::ordered_json ToJSON(const ImportFromOrgClassResult& r);

}  // namespace orvella::repository
