/*
 * Loads question bank fields and session start times for lists of ids, sending each list as a
 * single array parameter. Results are maps keyed by id, so a repeated id gives one entry and an
 * unknown id gives none. GetQuestionBankMeta goes through the list read with one id and turns a
 * missing entry into an exception.
 */
#include "internal/repository/examresults/score_report_reads.h"

#include <string>

#include "platform/pg/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// "{1,2,3}", bound as $n::bigint[].
std::string BigintArray(const std::vector<int64_t>& ids) {
  // An empty list gives "{}", a valid empty array. Integers need no quoting or escaping inside the
  // braces.
  std::string out = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(ids[i]);
  }
  return out + "}";
}

}  // namespace

std::map<int64_t, QuestionBank> ListQuestionBankMeta(Store& store,
                                                     const std::vector<int64_t>& ids) {
  std::map<int64_t, QuestionBank> out;
  if (ids.empty()) return out;
  for (const pg::Row& r :
       store.pool.Query("SELECT id, name, COALESCE(paper_no, ''), COALESCE(subject, ''),"
                        " COALESCE(pass_score, 60), COALESCE(total_score, 0)"
                        " FROM question_banks WHERE id = ANY($1::bigint[])",
                        BigintArray(ids))) {
    QuestionBank b;
    b.id = pg::Int(r[0]);
    b.name = r[1].as<std::string>();
    b.paper_no = r[2].as<std::string>();
    b.subject = r[3].as<std::string>();
    b.pass_score = static_cast<int>(pg::Int(r[4]));
    b.total_score = pg::Int(r[5]);
    out.emplace(b.id, std::move(b));
  }
  return out;
}

QuestionBank GetQuestionBankMeta(Store& store, int64_t question_bank_id) {
  std::map<int64_t, QuestionBank> m = ListQuestionBankMeta(store, {question_bank_id});
  auto it = m.find(question_bank_id);
  // Has to come before the entry is used, as end() must not be dereferenced. The map is local, so
  // the entry can then be moved out.
  if (it == m.end()) throw pg::NoRows();
  return std::move(it->second);
}

std::map<int64_t, std::optional<std::chrono::system_clock::time_point>> ListSessionStartedAt(
    Store& store, const std::vector<int64_t>& session_ids) {
  std::map<int64_t, std::optional<std::chrono::system_clock::time_point>> out;
  if (session_ids.empty()) return out;
  for (const pg::Row& r : store.pool.Query("SELECT id, " + pg::Micros("started_at") +
                                               " FROM sessions WHERE id = ANY($1::bigint[])",
                                           BigintArray(session_ids))) {
    // A NULL start time still creates an entry, which keeps a session that has not started apart
    // from an unknown one.
    out[pg::Int(r[0])] = pg::OptTime(r[1]);
  }
  return out;
}

}  // namespace orvella::repository
