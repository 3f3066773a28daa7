# The house rules (HouseRules.cmake) on small trees, one CTest entry per case:
#   cmake -DCASE=<case> -DWORK=<scratch folder> -P cmake/HouseRulesTest.cmake
# A case writes a tree that keeps every rule, breaks one rule in it (the case "good" breaks none),
# runs every rule on it in a CMake process of its own and expects the outcome: success for
# "good", else a failure whose report names each break the case made, and nothing else.
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK}/${CASE})
file(REMOVE_RECURSE ${tree})

# Writes the file `path` of the tree, one argument a line (a line may hold ";").
function(put path)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    string(APPEND text "${ARGV${i}}\n")
  endforeach()
  file(WRITE ${tree}/${path} "${text}")
endfunction()

# A tree within the rules: two store folders and a folder owning nothing, one feature, the setup
# folder of the allow-list, and what the rules let pass (tests, comments, reads under a row lock,
# upserts, names that are no table).
put(deploy/migrations/0001_notes.up.sql
  "CREATE TABLE IF NOT EXISTS notes (id BIGSERIAL PRIMARY KEY, body TEXT);"
  "CREATE TABLE IF NOT EXISTS tags (id BIGSERIAL PRIMARY KEY, note_id BIGINT);"
  "CREATE TABLE tag_counts (tag_id BIGINT PRIMARY KEY, n INT);")
put(internal/repository/core/DEPS "platform/pg" "tables:")
put(internal/repository/notes/DEPS "internal/repository/core platform/pg" "tables: notes")
put(internal/repository/notes/notes.cpp
  "void AddNote(pg::Tx& tx) {"
  "  pg::Exec(tx, \"INSERT INTO notes (body) VALUES ($1)\", body);"
  "  pg::Exec(tx, \"UPDATE notes SET body = $2 WHERE id = $1\", id, body);"
  "}")
put(internal/repository/notes/notes_test.cpp
  "TEST(Notes, Seed) { Db().Exec(\"INSERT INTO tags (note_id) VALUES (1)\"); }")
put(internal/repository/tags/DEPS "internal/repository/notes" "tables: tags" "tables: tag_counts")
put(internal/repository/tags/tags.cpp
  "// DELETE FROM notes is the notes folder's; tags only locks the note."
  "void Tag(pg::Tx& tx) {"
  "  pg::Exec(tx, \"SELECT 1 FROM notes WHERE id = $1 FOR UPDATE\", note);"
  "  pg::Exec(tx, \"DELETE FROM tags WHERE note_id = $1\", note);"
  "  pg::Exec(tx, \"INSERT INTO tag_counts AS c VALUES ($1, 1) ON CONFLICT (tag_id) DO UPDATE\""
  "               \" SET n = c.n + 1\", tag);"
  "  pg::Exec(tx, \"UPDATE pg_temp_marks SET done = true\");"
  "}")
put(internal/features/notes/list/DEPS "internal/repository/notes")
put(internal/features/notes/list/list.h
  "struct NotesListDeps {"
  "  repository::Store& store;"
  "  push::Pusher& push;  // new notes; to the room"
  "};")
put(internal/features/notes/list/register.cpp
  "void RegisterNotesListRows(middleware::RouteGroups& g, NotesListDeps deps) {"
  "  g.teachers.GET(\"/notes\", Bind(h, &H::List), \"list failed\");"
  "  g.teachers.POST(\"/notes\", Bind(h, &H::Add), \"create failed\");"
  "  g.teachers.Ahead(\"GET\", \"/notes\", Bind(h, &H::ListAhead));"
  "}")
put(internal/server/setup/setup.cpp "  g.GET(\"/status\", [handler](web::Context& c) { handler->Status(c); });")
# The layers: a base piece, two service areas in their order, the middleware, the server
# listing every feature by one line and a folder beside it.
put(internal/runtime/clock/DEPS "platform/log")
put(internal/services/media/push/DEPS "internal/runtime/clock internal/repository/notes")
put(internal/services/exams/paper/DEPS "pkg/text")
put(internal/services/exams/timer/DEPS
  "internal/services/media/push internal/services/exams/paper  # pushes the end to the room"
  "internal/middleware internal/runtime/clock")
put(internal/middleware/DEPS "internal/repository/core internal/runtime/clock")
put(internal/server/DEPS "internal/features/*/* internal/services/exams/timer internal/server/migrate")
put(internal/server/routes.cpp
  "// Each feature puts its rows on its groups, as in g.teachers.GET(\"/notes\", …)."
  "void RegisterRoutes(middleware::RouteGroups& g) { features::RegisterNotesListRows(g, {}); }")
put(internal/server/server_test.cpp "TEST(Server, Rows) { g.GET(\"/x\", Handler()); }")

# The case's break, and the texts its report must hold.
set(expect "")
if(CASE STREQUAL "good")
elseif(CASE STREQUAL "handler_folder")
  put(internal/noteshandler/handler.h "struct Handler {};")
  set(expect "internal/noteshandler/: a handler folder"
             "internal/noteshandler/: directly under internal/ stand only")
elseif(CASE STREQUAL "row_outside_features")
  put(internal/server/routes_notes.cpp "  g.teachers.DELETE_(\"/notes/:id\", Bind(h, &H::Delete));")
  put(pkg/notes/notes.cpp "  engine.Inline(\"GET\", \"/notes/count\", Count);")
  set(expect "internal/server/routes_notes.cpp: row call .DELETE_("
             "pkg/notes/notes.cpp: row call .Inline(")
elseif(CASE STREQUAL "feature_rows")
  set(text "")
  foreach(i RANGE 1 21)
    string(APPEND text "  g.teachers.GET(\"/notes/${i}\", Bind(h, &H::Get));\n")
  endforeach()
  string(APPEND text "  g.teachers.Ahead(\"GET\", \"/notes/1\", Bind(h, &H::GetAhead));\n")
  file(WRITE ${tree}/internal/features/notes/big/register.cpp "${text}")
  set(expect "internal/features/notes/big/: registers 21 rows")
elseif(CASE STREQUAL "feature_deps")
  set(text "struct NotesBigDeps {\n")
  foreach(i RANGE 1 9)
    string(APPEND text "  Service${i}& s${i};  // service ${i}\n")
  endforeach()
  string(APPEND text "};\n")
  file(WRITE ${tree}/internal/features/notes/big/big.h "${text}")
  set(expect "internal/features/notes/big/big.h: NotesBigDeps holds 9 references")
elseif(CASE STREQUAL "foreign_write")
  put(internal/repository/tags/untag.cpp
    "  pg::Exec(tx, \"UPDATE notes SET body = '' WHERE id = $1\", note);")
  put(internal/features/notes/list/purge.cpp
    "  store.pool.Exec(\"WITH d AS (DELETE FROM tags RETURNING id) SELECT count(*) FROM d\");")
  set(expect
    "internal/repository/tags/untag.cpp: UPDATE notes: notes is written only by its owner internal/repository/notes"
    "internal/features/notes/list/purge.cpp: DELETE FROM tags: tags is written only by its owner internal/repository/tags")
elseif(CASE STREQUAL "unowned_table")
  file(APPEND ${tree}/deploy/migrations/0001_notes.up.sql
    "CREATE TABLE IF NOT EXISTS note_links (id BIGSERIAL PRIMARY KEY);\n")
  put(internal/repository/notes/links.cpp "  pg::Exec(tx, \"INSERT INTO note_links DEFAULT VALUES\");")
  set(expect "internal/repository/notes/links.cpp: INSERT INTO note_links: no store folder owns note_links")
elseif(CASE STREQUAL "owner_lines")
  put(internal/repository/shelf/DEPS "internal/repository/notes" "tables: notes tagz")
  put(internal/repository/drafts/DEPS "internal/repository/notes")
  set(expect "internal/repository/shelf/DEPS: owns notes, which internal/repository/notes owns"
             "internal/repository/shelf/DEPS: owns tagz, which no migration creates"
             "internal/repository/drafts/DEPS: no line \"tables: …\"")
elseif(CASE STREQUAL "top_folder")
  put(internal/examkit/DEPS "internal/runtime/clock")
  put(internal/examkit/kit.h "struct Kit {};")
  set(expect "internal/examkit/: directly under internal/ stand only")
elseif(CASE STREQUAL "layer_upward")
  put(internal/runtime/clock/DEPS "platform/log internal/repository/core")
  put(internal/middleware/DEPS "internal/repository/core" "internal/features/notes/list  # its reply")
  # A wildcard word is checked folder by folder.
  put(internal/repository/notes/DEPS "internal/repository/core platform/pg internal/features/*/*"
      "tables: notes")
  put(internal/repository/tags/DEPS "internal/repository/notes internal/services/exams/paper"
      "tables: tags" "tables: tag_counts")
  set(expect
    "internal/runtime/clock/DEPS: lists internal/repository/core: runtime stands below repository"
    "internal/middleware/DEPS: lists internal/features/notes/list: middleware stands below features"
    "internal/repository/notes/DEPS: lists internal/features/notes/list: repository stands below features"
    "internal/repository/tags/DEPS: lists internal/services/exams/paper: repository stands below services")
elseif(CASE STREQUAL "service_areas")
  put(internal/services/media/push/DEPS "internal/runtime/clock internal/services/exams/timer")
  put(internal/services/widgets/maker/DEPS "internal/runtime/clock")
  put(internal/services/media/DEPS "internal/runtime/clock")
  set(expect
    "internal/services/media/push/DEPS: lists internal/services/exams/timer: the service area media comes before exams"
    "internal/services/widgets/maker/: no service area of that name"
    "internal/services/media/: a service folder is internal/services/<area>/<name>/")
else()
  message(FATAL_ERROR "no case ${CASE}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/HouseRules.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE STREQUAL "good")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the rules refused a tree that keeps them:\n${out}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "the rules passed the tree of case ${CASE}")
endif()
list(LENGTH expect want)
string(REGEX MATCH "([0-9]+) break\\(s\\) of the house rules" _ "${out}")
if(NOT CMAKE_MATCH_1 EQUAL want)
  message(FATAL_ERROR "expected ${want} break(s), the report says:\n${out}")
endif()
foreach(e ${expect})
  string(FIND "${out}" "${e}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the report lacks \"${e}\":\n${out}")
  endif()
endforeach()
