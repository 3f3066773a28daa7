// The teaching assistant's libraries, documents and slices, with their visibility: a library is
// visible to a user when it is a school library or the user's own; its documents and slices are
// visible when it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// A missing record and one the user may not see alike.
class TeachBuddyNotFound : public NotFound {
 public:
  TeachBuddyNotFound() : NotFound("teach buddy record not found") {}
};

struct TeachLibrary {
  int64_t id = 0;
  std::string name;
  std::string scope;  // "school" or "personal"
  std::optional<int64_t> owner_user_id;
};

struct TeachDocument {
  int64_t id = 0;
  int64_t library_id = 0;
  std::string file_name;
  std::string object_key;
  std::string format;
};

struct TeachSlice {
  int64_t id = 0;
  int64_t document_id = 0;
  std::string file_name;  // its document's
  std::string slice_code;
  std::string content;
  std::string location;
  std::vector<double> embedding;  // never shown
};

// A slice to store.
struct NewTeachSlice {
  std::string code;
  std::string content;
  std::string location;
  std::vector<double> embedding;  // empty: NULL
};

struct TeachQuizItem {
  int64_t id = 0;
  int64_t quiz_id = 0;
  std::string slice_code;
  std::string question;
  std::string answer;  // left out of JSON when empty
};

struct TeachAgent {
  int64_t id = 0;
  std::string name;
  std::string scene;
  std::string prompt;
  std::vector<int64_t> library_ids;
  std::string visibility;  // "self" or "all"
  int64_t owner_user_id = 0;
  std::string create_mode;    // "llm" or "workflow"
  std::string workflow_json;  // raw JSON, "{}" when none
};

struct TeachAgentRun {
  int64_t id = 0;
  int64_t agent_id = 0;
  std::string input;
  std::string node_results_json;  // raw JSON array
  std::string output;
};

// {"id","name","scope"[,"owner_user_id"]}, {"id","library_id","file_name","object_key","format"},
// {"id","document_id","file_name","slice_code","content","location"}.
nlohmann::ordered_json ToJSON(const TeachLibrary& l);
nlohmann::ordered_json ToJSON(const TeachDocument& d);
nlohmann::ordered_json ToJSON(const TeachSlice& s);
// {"id","name","scene","prompt","library_ids","visibility","owner_user_id","create_mode",
// "workflow" (as JSON)}; {"id","agent_id","input","node_results" (as JSON),"output"}.
nlohmann::ordered_json ToJSON(const TeachAgent& a);
nlohmann::ordered_json ToJSON(const TeachAgentRun& r);
// {"id","quiz_id","slice_code","question"[,"answer"]}.
nlohmann::ordered_json ToJSON(const TeachQuizItem& q);

// Visible libraries, highest ID first.
std::vector<TeachLibrary> ListTeachLibraries(Store& store, int64_t user_id);
TeachLibrary CreateTeachLibrary(Store& store, const std::string& name, const std::string& scope,
                                std::optional<int64_t> owner);
// Throws TeachBuddyNotFound.
TeachLibrary TeachLibraryVisible(Store& store, int64_t library_id, int64_t user_id);

int64_t InsertTeachDocument(Store& store, int64_t library_id, const std::string& file_name,
                            const std::string& object_key, const std::string& format);
void SetTeachDocumentObjectKey(Store& store, int64_t document_id, const std::string& key);
// A document whose upload failed half-way, with whatever it holds.
void DeleteTeachDocument(Store& store, int64_t document_id);
// The library's documents, highest ID first (the caller checks the library).
std::vector<TeachDocument> ListTeachDocuments(Store& store, int64_t library_id);
// Throws TeachBuddyNotFound.
TeachDocument TeachDocumentVisible(Store& store, int64_t document_id, int64_t user_id);

// Every slice of the document in one transaction, in order.
void InsertTeachSlices(Store& store, int64_t document_id, const std::vector<NewTeachSlice>& slices);
// The document's slices by ID; with a keyword only those whose content or code holds it (any
// letter case).
std::vector<TeachSlice> ListTeachSlices(Store& store, int64_t document_id,
                                        const std::string& keyword);
// Replaces a visible slice's content, clears its embedding, stamps updated_at. Throws
// TeachBuddyNotFound when no visible slice has the ID.
void UpdateTeachSlice(Store& store, int64_t slice_id, int64_t user_id, const std::string& content);

// The slices of every document of the listed libraries the user may see, by slice ID; none (and
// no statement) for an empty list.
std::vector<TeachSlice> ListTeachSlicesByLibraries(Store& store, int64_t user_id,
                                                   const std::vector<int64_t>& library_ids);

// The user's agents and those shared with all, highest ID first.
std::vector<TeachAgent> ListTeachAgents(Store& store, int64_t user_id);
// Throws TeachBuddyNotFound unless the agent is the user's or shared with all.
TeachAgent GetTeachAgent(Store& store, int64_t agent_id, int64_t user_id);
TeachAgent CreateTeachAgent(Store& store, const TeachAgent& a);
int64_t InsertTeachAgentRun(Store& store, int64_t agent_id, int64_t user_id,
                            const std::string& input, const std::string& output,
                            const std::string& node_results_json);
// The agent's 20 newest runs: every run for its owner, the caller's own for anyone else. Throws
// GetTeachAgent's refusal.
std::vector<TeachAgentRun> ListTeachAgentRuns(Store& store, int64_t agent_id, int64_t user_id);

// The quiz and its items in one transaction; its ID.
int64_t CreateTeachQuiz(Store& store, int64_t document_id, int64_t created_by,
                        const std::vector<TeachQuizItem>& items);
// The quiz's items by ID; without answers every answer is emptied.
std::vector<TeachQuizItem> ListTeachQuizItems(Store& store, int64_t quiz_id, bool answers);
// Throws TeachBuddyNotFound unless the quiz exists and its document's library is visible.
void TeachQuizVisible(Store& store, int64_t quiz_id, int64_t user_id);
void SaveTeachQuizAttempt(Store& store, int64_t quiz_id, int64_t user_id, int score, int total,
                          const std::string& detail_json);

}  // namespace orvella::repository
