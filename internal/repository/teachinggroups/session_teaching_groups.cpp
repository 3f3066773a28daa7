/*
 * Stores and reads the teaching groups of a session. The reads join groups to members and hand the
 * flat rows to FoldGroups, which rebuilds the nested form. A replacement prepares its result in
 * memory, then in one transaction locks the session row, deletes the former set, inserts the
 * groups, takes their new ids and inserts the members. The lock has to come before the delete, and
 * the ids before the members.
 */
#include "internal/repository/teachinggroups/session_teaching_groups.h"

#include <set>
#include <utility>

#include "internal/repository/teachinggroups/auto_group.h"
#include "pkg/seatorder/seatorder.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

namespace {

// Group rows joined with their members, one row per member (a group without members once, with
// a NULL seat): id, session_id, name, color, sort_order, seat_no.
constexpr char kGroupColumns[] = "g.id, g.session_id, g.name, g.color, g.sort_order, m.seat_no";

// Folds rows of kGroupColumns (a group's rows next to each other) into groups.
std::vector<TeachingGroup> FoldGroups(const pg::Result& rows) {
  // Compares just with the last group built, so a query that let rows of two groups mix would
  // yield the same group twice. A NULL seat comes from the LEFT JOIN and leaves the group with an
  // empty list.
  std::vector<TeachingGroup> out;
  for (const auto& r : rows) {
    const int64_t id = r[0].as<int64_t>();
    if (out.empty() || out.back().id != id) {
      TeachingGroup g;
      g.id = id;
      g.session_id = r[1].as<int64_t>();
      g.name = r[2].as<std::string>();
      g.color = r[3].as<std::string>();
      g.sort_order = r[4].as<int>();
      out.push_back(std::move(g));
    }
    if (!r[5].is_null()) out.back().seat_nos.push_back(r[5].as<std::string>());
  }
  return out;
}

}  // namespace

std::vector<TeachingGroup> ListTeachingGroups(Store& store, int64_t session_id) {
  // Ordering by g.id after sort_order keeps a group's rows together even if two groups share a
  // sort_order.
  return FoldGroups(
      store.pool.Query(std::string("SELECT ") + kGroupColumns +
                           " FROM session_teaching_groups g"
                           " LEFT JOIN session_teaching_group_members m ON m.group_id = g.id"
                           " WHERE g.session_id = $1 ORDER BY g.sort_order, g.id, m.seat_no",
                       session_id));
}

TeachingGroup GetTeachingGroup(Store& store, int64_t session_id, int64_t group_id) {
  std::vector<TeachingGroup> groups = FoldGroups(
      store.pool.Query(std::string("SELECT ") + kGroupColumns +
                           " FROM session_teaching_groups g"
                           " LEFT JOIN session_teaching_group_members m ON m.group_id = g.id"
                           " WHERE g.id = $1 AND g.session_id = $2 ORDER BY m.seat_no",
                       group_id, session_id));
  // A group without members still gives one row through the LEFT JOIN, so no rows means no such
  // group in this session.
  if (groups.empty()) throw NotFound();
  return std::move(groups.front());
}

std::vector<TeachingGroup> ReplaceTeachingGroups(Store& store, int64_t session_id,
                                                 const std::vector<TeachingGroupDraft>& drafts) {
  // The groups as they will be stored, built before the transaction.
  std::vector<TeachingGroup> out;
  out.reserve(drafts.size());
  std::vector<std::string> names, colors;
  // Shared by the whole set of drafts: the first draft naming a seat keeps it. Comparison is by
  // trimmed text, so 7 and 07 can both be placed.
  std::set<std::string> placed;
  for (size_t i = 0; i < drafts.size(); ++i) {
    TeachingGroup g;
    g.session_id = session_id;
    g.name = text::TrimSpace(drafts[i].name);
    // The default name counts from 1 and the colour from 0: the draft at index 8 becomes 第9组 with
    // palette entry 0.
    if (g.name.empty()) g.name = "第" + std::to_string(i + 1) + "组";
    g.color = text::TrimSpace(drafts[i].color);
    if (g.color.empty()) g.color = PaletteColor(i);
    g.sort_order = static_cast<int>(i);
    for (const auto& raw : drafts[i].seat_nos) {
      std::string seat = text::TrimSpace(raw);
      if (seat.empty() || !placed.insert(seat).second) continue;
      g.seat_nos.push_back(std::move(seat));
    }
    names.push_back(g.name);
    colors.push_back(g.color);
    out.push_back(std::move(g));
  }

  store.pool.WithTx([&](pg::Work& tx) {
    // One replacement of the session at a time: the second waits here and then deletes what the
    // first stored.
    if (pg::Exec(tx, "SELECT 1 FROM sessions WHERE id = $1 FOR NO KEY UPDATE", session_id)
            .empty()) {
      throw NotFound();
    }
    // No statement here deletes member rows; the tests expect them to be gone along with their
    // groups.
    pg::Exec(tx, "DELETE FROM session_teaching_groups WHERE session_id = $1", session_id);
    // Leaves the lambda after the delete, so an empty list ends with no groups.
    if (out.empty()) return;
    // The two arrays are unnested side by side, and ORDINALITY counts from 1, so ord - 1 equals
    // the draft's index and becomes its sort_order.
    pg::Result ids = pg::Exec(
        tx,
        "INSERT INTO session_teaching_groups (session_id, name, color, sort_order, updated_at)"
        " SELECT $1, x.name, x.color, x.ord - 1, now()"
        " FROM unnest($2::text[], $3::text[]) WITH ORDINALITY AS x(name, color, ord)"
        " ORDER BY x.ord RETURNING id, sort_order",
        session_id, pg::ArrayLiteral(names), pg::ArrayLiteral(colors));
    // Matches ids by the returned sort_order, not by the order of the returned rows. This must run
    // before the members are gathered, since they carry g.id.
    for (const auto& r : ids) out.at(r[1].as<size_t>()).id = r[0].as<int64_t>();
    // Parallel arrays with one entry per placed seat: group 12 with seats 07 and 08 gives {12, 12}
    // and {07, 08}. One insert then covers the members of every group.
    std::vector<std::string> member_groups, member_seats;
    for (const auto& g : out) {
      for (const auto& seat : g.seat_nos) {
        member_groups.push_back(std::to_string(g.id));
        member_seats.push_back(seat);
      }
    }
    if (member_seats.empty()) return;
    pg::Exec(tx,
             "INSERT INTO session_teaching_group_members (group_id, seat_no)"
             " SELECT x.g, x.s FROM unnest($1::bigint[], $2::text[]) AS x(g, s)",
             pg::ArrayLiteral(member_groups), pg::ArrayLiteral(member_seats));
  });
  return out;
}

std::vector<std::string> ListSessionSeatNos(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT seat_no FROM session_devices WHERE session_id = $1 ORDER BY seat_no, id", session_id);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& r : rows) {
    // Trimming can make two different stored texts equal, so repeats are dropped here and not in
    // the query.
    std::string seat = text::TrimSpace(pg::Text(r[0]));
    if (seat.empty() || !seen.insert(seat).second) continue;
    out.push_back(std::move(seat));
  }
  // The query's text order would put "10" before "2"; this final sort sets the order callers see.
  seatorder::Sort(out);
  return out;
}

TeachingGroup GetTeachingGroupForSeat(Store& store, int64_t session_id, std::string_view seat_no) {
  const std::string seat = text::TrimSpace(seat_no);
  // A blank seat is refused before any query.
  if (seat.empty()) throw NotFound();
  // The hit part picks one group, and the outer join then loads its full member list, not just the
  // matching seat. With 7 in the first group and 07 in the second, "07" finds the second by exact
  // text, while "007" matches both by value and takes the first by sort_order. "00" strips to
  // nothing, which switches the value match off. DESC puts true, the exact match, first.
  std::vector<TeachingGroup> groups = FoldGroups(store.pool.Query(
      std::string(
          "WITH hit AS ("
          " SELECT g.id FROM session_teaching_group_members hm"
          " JOIN session_teaching_groups g ON g.id = hm.group_id"
          " WHERE g.session_id = $1 AND (hm.seat_no = $2::text"
          "  OR ($2::text ~ '^[0-9]+$' AND hm.seat_no ~ '^[0-9]+$'"
          "      AND ltrim($2::text, '0') <> '' AND ltrim(hm.seat_no, '0') = ltrim($2::text, '0')))"
          " ORDER BY (hm.seat_no = $2::text) DESC, g.sort_order, g.id LIMIT 1)"
          " SELECT ") +
          kGroupColumns +
          " FROM hit JOIN session_teaching_groups g ON g.id = hit.id"
          " LEFT JOIN session_teaching_group_members m ON m.group_id = g.id"
          " ORDER BY m.seat_no",
      session_id, seat));
  if (groups.empty()) throw NotFound();
  return std::move(groups.front());
}

}  // namespace orvella::repository
