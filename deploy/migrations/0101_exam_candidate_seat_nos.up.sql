-- A candidate's seat number is stored as the rooms' seats are: a number of digits only that fits a
-- signed 64-bit integer is its value with at least two digits ("7" and "007" are "07"). Rows
-- written before that rule take it here.
UPDATE exam_candidates
   SET seat_no = lpad(seat_no::numeric::text, 2, '0')
 WHERE CASE WHEN seat_no ~ '^[0-9]+$'
            THEN seat_no::numeric <= 9223372036854775807
                 AND seat_no <> lpad(seat_no::numeric::text, 2, '0')
            ELSE false END;
