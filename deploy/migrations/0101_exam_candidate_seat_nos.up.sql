-- A candidate's seat number is stored as the rooms' seats are: a number of digits only that fits a
-- signed 64-bit integer is its value with at least two digits ("7" and "007" are "07", "0100" is
-- "100"). Rows written before that rule take it here.
UPDATE exam_candidates c
   SET seat_no = n.seat_no
  FROM (SELECT id, lpad(v, greatest(length(v), 2), '0') AS seat_no
          FROM (SELECT id, seat_no::numeric::text AS v FROM exam_candidates
                 WHERE CASE WHEN seat_no ~ '^[0-9]+$'
                            THEN seat_no::numeric <= 9223372036854775807
                            ELSE false END) d) n
 WHERE n.id = c.id AND c.seat_no <> n.seat_no;
