-- School roster and reference data: subjects, school stages and grades,
-- semesters, the organisation tree (colleges, majors, classes, rostered
-- students), student identities, teacher and class assignments, and the
-- install registry of the client apps.

-- Subject catalogue. Codes are trimmed lower-case; subjects are disabled,
-- never deleted. stages and remark may be NULL (read as "compulsory" and "").
CREATE TABLE IF NOT EXISTS subjects (
    code                 TEXT        PRIMARY KEY,
    name                 TEXT        NOT NULL,
    category             TEXT        NOT NULL DEFAULT 'other',
    default_runtime_mode TEXT        NOT NULL DEFAULT 'computer',
    sort_order           INTEGER     NOT NULL DEFAULT 0,
    enabled              BOOLEAN     NOT NULL DEFAULT TRUE,
    stages               TEXT        DEFAULT 'compulsory',
    remark               TEXT        DEFAULT '',
    created_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at           TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- The canonical subject codes a fresh school starts with.
INSERT INTO subjects (code, name, category, default_runtime_mode, sort_order, stages) VALUES
    ('chinese',                '语文',         'language',   'computer',     10,  'both'),
    ('math',                   '数学',         'math',       'computer',     20,  'both'),
    ('english',                '英语',         'language',   'computer',     30,  'both'),
    ('russian',                '俄语',         'language',   'computer',     40,  'both'),
    ('japanese',               '日语',         'language',   'computer',     50,  'both'),
    ('physics',                '物理',         'science',    'experimental', 60,  'both'),
    ('chemistry',              '化学',         'science',    'experimental', 70,  'both'),
    ('biology',                '生物',         'science',    'experimental', 80,  'both'),
    ('physchem',               '理化',         'science',    'experimental', 90,  'compulsory'),
    ('science',                '科学',         'science',    'experimental', 100, 'compulsory'),
    ('politics',               '道德与法治',   'humanities', 'computer',     110, 'compulsory'),
    ('ideology',               '思想政治',     'humanities', 'computer',     120, 'senior'),
    ('history',                '历史',         'humanities', 'computer',     130, 'both'),
    ('geography',              '地理',         'humanities', 'computer',     140, 'both'),
    ('information_tech',       '信息技术',     'technology', 'computer',     150, 'senior'),
    ('it',                     '信息科技',     'technology', 'computer',     160, 'compulsory'),
    ('general_tech',           '通用技术',     'technology', 'practical',    170, 'senior'),
    ('pe',                     '体育与健康',   'arts_sports', 'practical',   180, 'both'),
    ('arts',                   '艺术',         'arts_sports', 'practical',   190, 'both'),
    ('labor',                  '劳动',         'practice',   'practical',    200, 'both'),
    ('comprehensive_practice', '综合实践活动', 'practice',   'practical',    210, 'compulsory')
ON CONFLICT (code) DO NOTHING;

-- Stages of schooling; fixed reference rows that can only be switched on and
-- off. remark may be NULL (read as "").
CREATE TABLE IF NOT EXISTS school_stages (
    code       TEXT    PRIMARY KEY,
    name       TEXT    NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    enabled    BOOLEAN NOT NULL DEFAULT TRUE,
    remark     TEXT    DEFAULT ''
);

-- Grades within a stage; fixed reference rows like the stages.
CREATE TABLE IF NOT EXISTS school_grades (
    code       TEXT    PRIMARY KEY,
    name       TEXT    NOT NULL,
    stage_code TEXT    NOT NULL REFERENCES school_stages (code),
    sort_order INTEGER NOT NULL DEFAULT 0,
    enabled    BOOLEAN NOT NULL DEFAULT TRUE,
    remark     TEXT    DEFAULT ''
);
CREATE INDEX IF NOT EXISTS school_grades_stage_idx ON school_grades (stage_code);

INSERT INTO school_stages (code, name, sort_order) VALUES
    ('primary', '小学', 10),
    ('junior',  '初中', 20),
    ('senior',  '高中', 30)
ON CONFLICT (code) DO NOTHING;

INSERT INTO school_grades (code, name, stage_code, sort_order) VALUES
    ('g1',  '一年级', 'primary', 10),
    ('g2',  '二年级', 'primary', 20),
    ('g3',  '三年级', 'primary', 30),
    ('g4',  '四年级', 'primary', 40),
    ('g5',  '五年级', 'primary', 50),
    ('g6',  '六年级', 'primary', 60),
    ('g7',  '七年级', 'junior',  70),
    ('g8',  '八年级', 'junior',  80),
    ('g9',  '九年级', 'junior',  90),
    ('g10', '高一',   'senior',  100),
    ('g11', '高二',   'senior',  110),
    ('g12', '高三',   'senior',  120)
ON CONFLICT (code) DO NOTHING;

-- The school's semester calendar: calendar days, both ends included.
CREATE TABLE IF NOT EXISTS school_semesters (
    id         BIGSERIAL   PRIMARY KEY,
    name       TEXT        NOT NULL,
    start_date DATE        NOT NULL,
    end_date   DATE        NOT NULL,
    is_current BOOLEAN     NOT NULL DEFAULT FALSE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- at most one current semester (there may be none); writers clear the old
-- mark before setting the new one in the same transaction
CREATE UNIQUE INDEX IF NOT EXISTS school_semesters_one_current_idx
    ON school_semesters (is_current) WHERE is_current;

-- Organisation tree. Names carry no uniqueness rule; a node with children is
-- not deleted (the store refuses, the keys back it up).
CREATE TABLE IF NOT EXISTS colleges (
    id         BIGSERIAL   PRIMARY KEY,
    name       TEXT        NOT NULL,
    code       TEXT        NOT NULL DEFAULT '',
    remark     TEXT        NOT NULL DEFAULT '',
    sort_order INTEGER     NOT NULL DEFAULT 0,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS majors (
    id         BIGSERIAL   PRIMARY KEY,
    college_id BIGINT      NOT NULL REFERENCES colleges (id),
    name       TEXT        NOT NULL,
    code       TEXT        NOT NULL DEFAULT '',
    remark     TEXT        NOT NULL DEFAULT '',
    sort_order INTEGER     NOT NULL DEFAULT 0,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS majors_college_idx ON majors (college_id, sort_order, id);

CREATE TABLE IF NOT EXISTS org_classes (
    id              BIGSERIAL   PRIMARY KEY,
    major_id        BIGINT      NOT NULL REFERENCES majors (id),
    name            TEXT        NOT NULL,
    grade           TEXT        NOT NULL DEFAULT '',
    enrollment_year INTEGER     NOT NULL DEFAULT 0,
    remark          TEXT        NOT NULL DEFAULT '',
    sort_order      INTEGER     NOT NULL DEFAULT 0,
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS org_classes_major_idx ON org_classes (major_id, sort_order, id);

-- One identity per normalised ID-card number; exam candidates, rostered
-- students and the student login all resolve to it. Never deleted. Profile
-- columns hold '' when nothing is known.
CREATE TABLE IF NOT EXISTS student_identities (
    id                BIGSERIAL   PRIMARY KEY,
    id_card_no        TEXT        NOT NULL,
    id_card_no_norm   TEXT        NOT NULL,
    name              TEXT        NOT NULL DEFAULT '',
    home_school_name  TEXT        NOT NULL DEFAULT '',
    student_record_no TEXT        NOT NULL DEFAULT '',
    registration_no   TEXT        NOT NULL DEFAULT '',
    grade             TEXT        NOT NULL DEFAULT '',
    class_name        TEXT        NOT NULL DEFAULT '',
    gender            TEXT        NOT NULL DEFAULT '',
    photo_object_key  TEXT        NOT NULL DEFAULT '',
    created_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- settles two first logins or imports of the same number
    CONSTRAINT student_identities_id_card_no_norm_key UNIQUE (id_card_no_norm)
);

-- Rostered students of a class; a student number is unique within its class.
CREATE TABLE IF NOT EXISTS org_students (
    id                  BIGSERIAL   PRIMARY KEY,
    org_class_id        BIGINT      NOT NULL REFERENCES org_classes (id),
    student_no          TEXT        NOT NULL,
    name                TEXT        NOT NULL,
    id_card_no          TEXT        NOT NULL DEFAULT '',
    gender              TEXT        NOT NULL DEFAULT '',
    phone               TEXT        NOT NULL DEFAULT '',
    remark              TEXT        NOT NULL DEFAULT '',
    student_identity_id BIGINT      REFERENCES student_identities (id) ON DELETE SET NULL,
    is_active           BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at          TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at          TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT org_students_class_student_no_key UNIQUE (org_class_id, student_no)
);
CREATE INDEX IF NOT EXISTS org_students_identity_idx
    ON org_students (student_identity_id) WHERE student_identity_id IS NOT NULL;

-- A teacher's duty at one place of the organisation tree. A class row also
-- carries its major and college, a major row its college; unnamed levels are
-- NULL. The targets are plain IDs: an assignment outlives a deleted class
-- (it still counts for the teacher but reaches no class). The rows go with
-- their user.
CREATE TABLE IF NOT EXISTS teacher_org_assignments (
    id              BIGSERIAL   PRIMARY KEY,
    user_id         BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    college_id      BIGINT,
    major_id        BIGINT,
    org_class_id    BIGINT,
    assignment_type TEXT        NOT NULL DEFAULT '',
    remark          TEXT        NOT NULL DEFAULT '',
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- one assignment per user and target; NULL levels compare equal
    CONSTRAINT teacher_org_assignments_target_key
        UNIQUE NULLS NOT DISTINCT (user_id, college_id, major_id, org_class_id)
);
CREATE INDEX IF NOT EXISTS teacher_org_assignments_college_idx
    ON teacher_org_assignments (college_id);
CREATE INDEX IF NOT EXISTS teacher_org_assignments_major_idx
    ON teacher_org_assignments (major_id);
CREATE INDEX IF NOT EXISTS teacher_org_assignments_class_idx
    ON teacher_org_assignments (org_class_id);

-- Experiments assigned to a class, optionally with a lesson plan. The rows go
-- with their class and their experiment; a removed lesson plan is unlinked.
-- The references to experiments and lesson plans are added once those
-- tables exist.
CREATE TABLE IF NOT EXISTS class_experiment_assignments (
    id             BIGSERIAL   PRIMARY KEY,
    org_class_id   BIGINT      NOT NULL REFERENCES org_classes (id) ON DELETE CASCADE,
    experiment_id  BIGINT      NOT NULL,
    lesson_plan_id BIGINT,
    sort_order     INTEGER     NOT NULL DEFAULT 0,
    remark         TEXT        NOT NULL DEFAULT '',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT class_experiment_assignments_class_experiment_key
        UNIQUE (org_class_id, experiment_id)
);
CREATE INDEX IF NOT EXISTS class_experiment_assignments_experiment_idx
    ON class_experiment_assignments (experiment_id);
CREATE INDEX IF NOT EXISTS class_experiment_assignments_lesson_plan_idx
    ON class_experiment_assignments (lesson_plan_id) WHERE lesson_plan_id IS NOT NULL;

-- Curriculum textbooks assigned to a class; the rows go with their class and
-- their textbook (reference added once the curriculum tables exist).
CREATE TABLE IF NOT EXISTS class_textbook_assignments (
    id           BIGSERIAL   PRIMARY KEY,
    org_class_id BIGINT      NOT NULL REFERENCES org_classes (id) ON DELETE CASCADE,
    textbook_id  BIGINT      NOT NULL,
    sort_order   INTEGER     NOT NULL DEFAULT 0,
    remark       TEXT        NOT NULL DEFAULT '',
    created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT class_textbook_assignments_class_textbook_key
        UNIQUE (org_class_id, textbook_id)
);
CREATE INDEX IF NOT EXISTS class_textbook_assignments_textbook_idx
    ON class_textbook_assignments (textbook_id);

-- Installations of the student app: "byod" on a student's own device, "lab"
-- on a laboratory terminal (install_id is then the terminal's device ID).
-- Reports and terminal links upsert on install_id.
CREATE TABLE IF NOT EXISTS student_installs (
    install_id       TEXT        PRIMARY KEY,
    kind             TEXT        NOT NULL DEFAULT 'byod',
    platform         TEXT        NOT NULL DEFAULT '',
    app_version      TEXT        NOT NULL DEFAULT '',
    status           TEXT        NOT NULL DEFAULT 'active',
    linked_device_id TEXT        NOT NULL DEFAULT '',
    last_seen_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS student_installs_kind_status_idx
    ON student_installs (kind, status);
