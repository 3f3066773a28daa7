// The reply forms of the upper node's records, shared by its views and by the sync service's
// lists: keys in their documented order, times RFC 3339 with fractions, optional keys left out
// when absent, lists never null.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct RegisteredSchool;
struct SyncedSession;
struct SyncedSubmission;
struct SyncedSubmissionFile;
struct SyncedSessionRecording;
struct SyncedExamExecution;
struct SyncedNodeSummary;
struct JurisdictionNode;

nlohmann::ordered_json ToJSON(const RegisteredSchool& v);
nlohmann::ordered_json ToJSON(const SyncedSession& v);
nlohmann::ordered_json ToJSON(const SyncedSubmission& v);
nlohmann::ordered_json ToJSON(const SyncedSubmissionFile& v);
nlohmann::ordered_json ToJSON(const SyncedSessionRecording& v);
nlohmann::ordered_json ToJSON(const SyncedExamExecution& v);
nlohmann::ordered_json ToJSON(const SyncedNodeSummary& v);
// With its children, recursively (left out when none).
nlohmann::ordered_json ToJSON(const JurisdictionNode& v);

}  // namespace orvella::repository
