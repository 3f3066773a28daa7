// The teaching assistant's endpoints (libraries.cpp, upload.cpp), each behind the access gate:
// the permission codes "school.teach_buddy.view" (read) and "school.teach_buddy.manage" (change).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "internal/features/ai/teaching/teaching.h"
#include "internal/repository/ai/teach_buddy.h"
#include "internal/services/ai/nlquery/ollama.h"
#include "internal/services/ai/teachbuddy/rank.h"
#include "platform/web/web.h"

namespace orvella::features::ai::teaching {

inline constexpr char kViewPermission[] = "school.teach_buddy.view";
inline constexpr char kManagePermission[] = "school.teach_buddy.manage";
inline constexpr char kUploadsBucket[] = "uploads";
inline constexpr int64_t kMaxUploadBytes = int64_t{20} << 20;

// Answers 404 with `refusal` for a record that is missing, not the caller's or unreadable; a cause
// other than a refusal of the store (a failed read) is logged first with the record's kind and ID.
[[noreturn]] void RecordNotThere(const std::exception& cause, std::string_view refusal,
                                 std::string_view record, int64_t id);

struct Handler : TeachingDeps {
  // GET /api/v1/teach-buddy/status
  void Status(web::Context& c) const;
  // GET /api/v1/teach-buddy/libraries
  void ListLibraries(web::Context& c) const;
  // POST /api/v1/teach-buddy/libraries {"name", "scope": "personal" or school}
  void CreateLibrary(web::Context& c) const;
  // GET /api/v1/teach-buddy/libraries/:id/documents
  void ListDocuments(web::Context& c) const;
  // POST /api/v1/teach-buddy/libraries/:id/documents, the multipart file "file" (20 MiB)
  void UploadDocument(web::Context& c) const;
  // GET /api/v1/teach-buddy/documents/:id/slices?q=
  void ListSlices(web::Context& c) const;
  // PUT /api/v1/teach-buddy/slices/:id {"content"}
  void UpdateSlice(web::Context& c) const;
  // POST /api/v1/teach-buddy/documents/:id/quiz: the model's short-answer quiz on the slices.
  void CreateQuiz(web::Context& c) const;
  // POST /api/v1/teach-buddy/quizzes/:id/submit {"answers": [{"item_id", "answer"}]}
  void SubmitQuiz(web::Context& c) const;
  // POST /api/v1/teach-buddy/documents/:id/ask {"question"}: answered from the best 4 slices.
  void Ask(web::Context& c) const;
  // GET /api/v1/teach-buddy/agents; POST /agents/suggest {"description"}; POST /agents (the
  // agent's keys); POST /agents/:id/run {"input"}; GET /agents/:id/runs (agents.cpp)
  void ListAgents(web::Context& c) const;
  void SuggestAgent(web::Context& c) const;
  void CreateAgent(web::Context& c) const;
  void RunAgent(web::Context& c) const;
  void ListRuns(web::Context& c) const;

  // The caller's user ID once the gate passes (upper node 404, no caller 401, missing
  // permission 403 "permission denied").
  int64_t Gate(web::Context& c, bool manage) const;
  bool Can(const web::Context& c, bool manage) const;
  // 403 feature_disabled while teach_buddy.enabled is off.
  void RequireModel() const;
  // teach_buddy's model client: its address, model and time-out (90 s below 1).
  orvella::nlquery::OllamaClient ModelClient() const;
};

// Parts exposed for their tests: white space removed, lower-cased; the model's quiz items (blank
// ones dropped, an unknown slice code the first slice's); a question's best slices.
std::string Normalize(std::string_view s);
std::vector<repository::TeachQuizItem> ParseQuizItems(
    std::string_view reply, const std::vector<repository::TeachSlice>& slices);
std::vector<orvella::teachbuddy::ScoredSlice> TopSlices(
    std::string_view question, const std::vector<repository::TeachSlice>& slices, size_t n);
// "code content\n" of the input's best 4 slices.
std::string RetrievedMaterial(std::string_view input,
                              const std::vector<repository::TeachSlice>& slices);

}  // namespace orvella::features::ai::teaching
