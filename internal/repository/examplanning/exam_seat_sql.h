// The SQL of "who sits on a seat of an exam session", shared by the reads that answer it (the
// candidate of a seat, the paper of a seat terminal), so the rule has one text.
#pragma once

namespace orvella::repository::examplanning {

// The exam context of session $1 as the CTE "ctx" (slot_id, group_id), at most one row: the
// mapping row (lowest ID) first, else the slot that records the session (lowest ID).
inline constexpr char kExamSessionContextCTE[] =
    "ctx AS (SELECT slot_id, group_id FROM ("
    "  SELECT m.exam_slot_id AS slot_id, m.exam_group_id AS group_id, 0 AS pref, m.id AS oid"
    "    FROM exam_slot_group_sessions m WHERE m.session_id = $1"
    "  UNION ALL"
    "  SELECT sl.id, sl.exam_group_id, 1, sl.id FROM exam_slots sl WHERE sl.session_id = $1"
    ") x ORDER BY pref, oid LIMIT 1)";

// Follows kExamSessionContextCTE: the CTE "pick" (cid), the candidate at seat number $2 (trimmed
// by the caller; NULL matches none). Seated check-ins of the session's slot and room group
// (newest check-in first, rows without a time last, then the highest check-in ID) come before
// the candidates of the task and room group planned for that slot, then those without a slot,
// each by ascending ID.
inline constexpr char kExamSeatCandidateCTE[] =
    ", full_ctx AS (SELECT ctx.slot_id, ctx.group_id, sl.exam_task_id AS task_id FROM ctx"
    "   JOIN exam_slots sl ON sl.id = ctx.slot_id),"
    " pick AS (SELECT cid FROM ("
    "   SELECT ci.exam_candidate_id AS cid, 0 AS pref, ci.checked_in_at AS t, -ci.id AS oid"
    "     FROM exam_checkins ci, full_ctx f WHERE ci.exam_slot_id = f.slot_id"
    "     AND ci.exam_group_id = f.group_id AND ci.seat_no = $2 AND ci.status = 'seated'"
    "   UNION ALL"
    "   SELECT c.id, CASE WHEN c.exam_slot_id = f.slot_id THEN 1 ELSE 2 END, NULL, c.id"
    "     FROM exam_candidates c, full_ctx f WHERE c.exam_task_id = f.task_id"
    "     AND c.exam_group_id = f.group_id AND c.seat_no = $2"
    "     AND (c.exam_slot_id = f.slot_id OR c.exam_slot_id IS NULL)"
    " ) x ORDER BY pref, t DESC NULLS LAST, oid LIMIT 1)";

}  // namespace orvella::repository::examplanning
