-- References from the core, identity, roster, lab and experiment tables to
-- tables that are created after them.

-- A staff account's place in the organisation tree; a removed college or
-- major leaves the account without one.
ALTER TABLE users
    ADD CONSTRAINT users_college_id_fkey
    FOREIGN KEY (college_id) REFERENCES colleges (id) ON DELETE SET NULL;
ALTER TABLE users
    ADD CONSTRAINT users_major_id_fkey
    FOREIGN KEY (major_id) REFERENCES majors (id) ON DELETE SET NULL;

-- Class assignments go with their experiment; a removed lesson plan is
-- unlinked from them.
ALTER TABLE class_experiment_assignments
    ADD CONSTRAINT class_experiment_assignments_experiment_id_fkey
    FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE;
ALTER TABLE class_experiment_assignments
    ADD CONSTRAINT class_experiment_assignments_lesson_plan_id_fkey
    FOREIGN KEY (lesson_plan_id) REFERENCES lesson_plans (id) ON DELETE SET NULL;

-- Textbook assignments go with their textbook.
ALTER TABLE class_textbook_assignments
    ADD CONSTRAINT class_textbook_assignments_textbook_id_fkey
    FOREIGN KEY (textbook_id) REFERENCES curriculum_textbooks (id) ON DELETE CASCADE;

-- A paper's equipment links go with the paper.
ALTER TABLE question_bank_equipment
    ADD CONSTRAINT question_bank_equipment_bank_id_fkey
    FOREIGN KEY (bank_id) REFERENCES question_banks (id) ON DELETE CASCADE;

-- Template publications go with the child school they were made for.
ALTER TABLE template_publications
    ADD CONSTRAINT template_publications_school_id_fkey
    FOREIGN KEY (school_id) REFERENCES registered_schools (id) ON DELETE CASCADE;
