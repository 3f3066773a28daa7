#include "internal/repository/examplanning/exam_seat_draw.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

constexpr char kNothingToDraw[] = "没有可抽签的考生（请确认名册与考位已准备）";

// A uniform integer in [0, bound] from the cryptographic random source (rejection sampling, so
// no value is favoured); the source's failure propagates.
size_t CryptoUniformUpTo(size_t bound) {
  const uint64_t span = static_cast<uint64_t>(bound) + 1;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const uint64_t accept_below = max - (max % span + 1) % span;
  for (;;) {
    const std::string raw = crypto::RandomBytes(sizeof(uint64_t));
    uint64_t v = 0;
    std::memcpy(&v, raw.data(), sizeof v);
    if (v <= accept_below) return static_cast<size_t>(v % span);
  }
}

std::string IDList(const std::vector<int64_t>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return pg::ArrayLiteral(texts);
}

// One room group as the draw sees it.
struct DrawGroup {
  int64_t id = 0;
  bool has_room = false;
  std::vector<std::string> room_seats;
  std::vector<std::string> plan_seats;
  std::vector<std::pair<int64_t, std::string>> candidates;  // ID, seat number
};

// The task's groups in group order with their room seats, seat plans and candidates, read in the
// transaction: four statements whatever the number of groups.
std::vector<DrawGroup> ReadDrawGroups(pg::Tx& tx, int64_t exam_task_id) {
  std::vector<DrawGroup> groups;
  std::map<int64_t, size_t> at;
  for (const auto& r : pg::Exec(tx,
                                "SELECT id, lab_id IS NOT NULL FROM exam_groups"
                                " WHERE exam_task_id = $1 ORDER BY sort_order, id",
                                exam_task_id)) {
    at[pg::Int(r[0])] = groups.size();
    groups.push_back(DrawGroup{.id = pg::Int(r[0]), .has_room = pg::Bool(r[1])});
  }
  for (const auto& r : pg::Exec(tx,
                                "SELECT g.id, s.seat_no FROM exam_groups g"
                                " JOIN seats s ON s.lab_id = g.lab_id WHERE g.exam_task_id = $1",
                                exam_task_id)) {
    groups[at.at(pg::Int(r[0]))].room_seats.push_back(pg::Text(r[1]));
  }
  for (const auto& r : pg::Exec(tx,
                                "SELECT p.exam_group_id, p.seat_no FROM exam_group_seat_plans p"
                                " JOIN exam_groups g ON g.id = p.exam_group_id"
                                " WHERE g.exam_task_id = $1",
                                exam_task_id)) {
    groups[at.at(pg::Int(r[0]))].plan_seats.push_back(pg::Text(r[1]));
  }
  for (const auto& r : pg::Exec(tx,
                                "SELECT c.exam_group_id, c.id, c.seat_no FROM exam_candidates c"
                                " JOIN exam_groups g ON g.id = c.exam_group_id"
                                " WHERE c.exam_task_id = $1 AND g.exam_task_id = $1 ORDER BY c.id",
                                exam_task_id)) {
    groups[at.at(pg::Int(r[0]))].candidates.emplace_back(pg::Int(r[1]), pg::Text(r[2]));
  }
  return groups;
}

}  // namespace

void ShuffleExamCandidates(std::vector<int64_t>& candidate_ids) {
  for (size_t i = candidate_ids.size(); i-- > 1;) {
    std::swap(candidate_ids[i], candidate_ids[CryptoUniformUpTo(i)]);
  }
}

int DrawExamCandidateSeats(Store& store, int64_t exam_task_id, bool reshuffle,
                           const std::vector<int64_t>& group_ids) {
  std::set<int64_t> only;
  for (int64_t id : group_ids) {
    if (id > 0) only.insert(id);
  }
  return store.pool.WithTx([&](pg::Work& tx) {
    // The task row's lock orders concurrent draws of the task, so seats stay distinct (a lock
    // that still lets the paper rows of the task be inserted by the paper draw).
    pg::Result task =
        pg::Exec(tx, "SELECT status FROM exam_tasks WHERE id = $1 FOR NO KEY UPDATE", exam_task_id);
    if (task.empty()) throw NotFound();
    const std::string status = pg::Text(task[0][0]);
    if (status == "active" || status == "finished") throw ExamTaskNotEditable();

    std::vector<int64_t> ids, orders, drawn_groups;
    std::vector<std::string> seats;
    size_t seated = 0;
    for (DrawGroup& g : ReadDrawGroups(tx, exam_task_id)) {
      if (!only.empty() && !only.count(g.id)) continue;
      if (!g.has_room || g.room_seats.empty()) continue;
      std::vector<std::string> free = g.plan_seats.empty() ? g.room_seats : g.plan_seats;
      std::vector<int64_t> to_draw;
      std::set<std::string> held;
      for (const auto& [id, seat] : g.candidates) {
        if (reshuffle || seat.empty()) to_draw.push_back(id);
        if (!reshuffle && !seat.empty()) held.insert(seat);
      }
      std::erase_if(free, [&](const std::string& s) { return held.count(s) > 0; });
      std::sort(free.begin(), free.end());
      free.erase(std::unique(free.begin(), free.end()), free.end());
      if (to_draw.empty()) continue;
      ShuffleExamCandidates(to_draw);
      for (size_t k = 0; k < to_draw.size() && k < free.size(); ++k) {
        ids.push_back(to_draw[k]);
        seats.push_back(free[k]);
        orders.push_back(static_cast<int64_t>(k) + 1);
      }
      seated += std::min(to_draw.size(), free.size());
      // A reshuffle gives out every seat again: candidates left over lose the seat they held,
      // which another candidate may now have.
      for (size_t k = free.size(); reshuffle && k < to_draw.size(); ++k) {
        ids.push_back(to_draw[k]);
        seats.emplace_back();
        orders.push_back(0);
      }
      drawn_groups.push_back(g.id);
    }
    if (seated == 0) throw ExamPlanningRefusal(kNothingToDraw);
    pg::Exec(tx,
             "UPDATE exam_candidates c SET seat_no = u.seat, draw_order = u.ord,"
             " updated_at = now() FROM unnest($1::bigint[], $2::text[], $3::int[])"
             " AS u(id, seat, ord) WHERE c.id = u.id",
             IDList(ids), pg::ArrayLiteral(seats), IDList(orders));
    try {
      AssignExamCandidatePapers(store, tx, exam_task_id, reshuffle, drawn_groups);
    } catch (const NoCandidatesNeedPapers&) {
      // Every seated candidate already holds a paper.
    }
    return static_cast<int>(seated);
  });
}

}  // namespace orvella::repository
