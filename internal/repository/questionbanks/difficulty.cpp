/*
 * Adds answer results to per-bank question counters and refreshes the share of wrong answers
 * derived from them. Both public writers open a transaction and hand it to Apply; the sheet
 * variant claims the sheet first, so that claim and counts commit or roll back together. Apply
 * folds the deltas in memory, upserts them, and computes the share from the totals the upsert
 * returns, not from this call's deltas.
 */
#include "internal/repository/questionbanks/difficulty.h"

#include <cmath>
#include <map>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

constexpr int64_t kMinAnswers = 10;

struct Counts {
  int64_t answered = 0;
  int64_t wrong = 0;
  int64_t correct = 0;
};

// Two statements whatever the number of deltas: the counts of each card question id are summed
// first (the end state equals adding one answer at a time), upserted together, and the automatic
// difficulty of every returned row written back in one update.
void Apply(pg::Tx& tx, int64_t bank_id, const std::vector<DifficultyDelta>& deltas) {
  // One entry per id is required: PostgreSQL refuses an ON CONFLICT DO UPDATE that would touch the
  // same row twice in one statement. A right and a wrong answer to q1 become answered 2, wrong 1,
  // correct 1.
  std::map<std::string, Counts> sum;
  for (const auto& d : deltas) {
    if (d.card_question_id.empty()) continue;
    Counts& c = sum[d.card_question_id];
    ++c.answered;
    (d.correct ? c.correct : c.wrong) += 1;
  }
  if (sum.empty()) return;
  // Parallel arrays: index i describes the same question in all four, and unnest joins them by
  // position.
  std::vector<std::string> ids, answered, wrong, correct;
  for (const auto& [id, c] : sum) {
    ids.push_back(id);
    answered.push_back(std::to_string(c.answered));
    wrong.push_back(std::to_string(c.wrong));
    correct.push_back(std::to_string(c.correct));
  }
  pg::Result rows = pg::Exec(
      tx,
      "INSERT INTO question_difficulty_stats AS q (bank_id, card_question_id, answered_count,"
      " wrong_count, correct_count, last_answered_at, updated_at)"
      " SELECT $1, u.id, u.a, u.w, u.c, now(), now()"
      " FROM unnest($2::text[], $3::int[], $4::int[], $5::int[]) AS u(id, a, w, c)"
      " ON CONFLICT (bank_id, card_question_id) DO UPDATE SET"
      " answered_count = q.answered_count + EXCLUDED.answered_count,"
      " wrong_count = q.wrong_count + EXCLUDED.wrong_count,"
      " correct_count = q.correct_count + EXCLUDED.correct_count,"
      " last_answered_at = EXCLUDED.last_answered_at, updated_at = EXCLUDED.updated_at"
      " RETURNING card_question_id, answered_count, wrong_count",
      bank_id, pg::ArrayLiteral(ids), pg::ArrayLiteral(answered), pg::ArrayLiteral(wrong),
      pg::ArrayLiteral(correct));
  std::vector<std::string> upd_ids, values;
  std::vector<std::string> nulls;
  for (const auto& r : rows) {
    // The columns come back as id, answered, wrong, so the indexes are swapped for the call. A row
    // stored with 9 answers and 3 wrong that gains one wrong answer returns 10 and 4, giving 0.4.
    std::optional<double> d = ComputeDifficultyAuto(r[2].as<int64_t>(), r[1].as<int64_t>());
    upd_ids.push_back(r[0].as<std::string>());
    // An empty text stands for NULL in the update below.
    values.push_back(d ? text::FormatFloat(*d) : std::string());
  }
  pg::Exec(tx,
           "UPDATE question_difficulty_stats q SET difficulty_auto = NULLIF(u.d, '')::float8,"
           " updated_at = clock_timestamp()"
           " FROM unnest($2::text[], $3::text[]) AS u(id, d)"
           " WHERE q.bank_id = $1 AND q.card_question_id = u.id",
           bank_id, pg::ArrayLiteral(upd_ids), pg::ArrayLiteral(values));
}

}  // namespace

std::optional<double> ComputeDifficultyAuto(int64_t wrong, int64_t answered) {
  // This also keeps zero answers away from the division.
  if (answered < kMinAnswers) return std::nullopt;
  const double ratio = static_cast<double>(wrong) / static_cast<double>(answered);
  return std::round(ratio * 10000.0) / 10000.0;
}

void ApplyDifficultyDeltas(Store& store, int64_t bank_id,
                           const std::vector<DifficultyDelta>& deltas) {
  if (deltas.empty()) return;
  store.pool.WithTx([&](pg::Work& tx) { Apply(tx, bank_id, deltas); });
}

bool RecordSheetDifficulty(Store& store, int64_t sheet_id, int64_t bank_id,
                           const std::vector<DifficultyDelta>& deltas) {
  return store.pool.WithTx([&](pg::Work& tx) {
    // The claim comes before the counting; a sheet claimed earlier leaves here with no counter
    // touched.
    if (!ClaimSheetDifficultyRecording(tx, sheet_id)) return false;
    Apply(tx, bank_id, deltas);
    return true;
  });
}

}  // namespace orvella::repository
