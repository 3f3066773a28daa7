// The audit of the natural-language query: one row per question asked, kept for its asker's
// history and feedback; only the owner reads, rates or deletes a row.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

struct NLQueryAuditRow {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string question;
  std::string intent;
  std::string generated_sql;
  int row_count = 0;
  int64_t execution_ms = 0;
  std::string error;
  std::string feedback;  // "", "good" or "bad"
  std::chrono::system_clock::time_point created_at;
};

// {"id","user_id","question","intent","generated_sql","row_count","execution_ms","error",
// "feedback","created_at"}.
nlohmann::ordered_json ToJSON(const NLQueryAuditRow& r);

// Inserts one row (created_at now) and returns its ID.
int64_t InsertNLQueryAudit(Store& store, const NLQueryAuditRow& r);

struct NLQueryAuditPage {
  std::vector<NLQueryAuditRow> items;  // newest first
  int64_t total = 0;                   // the user's rows
};
// A page size not above 0 is 20, above 100 is 100; a page not above 0 is the first.
NLQueryAuditPage ListNLQueryAuditPage(Store& store, int64_t user_id, int64_t page,
                                      int64_t page_size);
// Throws NotFound unless the row exists and is the user's.
NLQueryAuditRow GetNLQueryAuditByID(Store& store, int64_t id, int64_t user_id);
// Throws NotFound when no row of the user has the ID.
void SetNLQueryAuditFeedback(Store& store, int64_t id, int64_t user_id,
                             const std::string& feedback);
// Throws NotFound when no row of the user has the ID.
void DeleteNLQueryAudit(Store& store, int64_t id, int64_t user_id);

// The re-initialisation's statement: every question's audit row removed with the users.
TolerantStatement DeleteQueryAudits();

}  // namespace orvella::repository
