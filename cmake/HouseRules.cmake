# The house rules that configure checks besides the DEPS rule (CMakeLists.txt), on any tree:
#
#   handler_folders  no folder internal/*handler: endpoints live in feature folders.
#   row_calls        a row call (.GET( .POST( .PUT( .DELETE_( .PATCH( .Inline( .Ahead( .Any(
#                    .Handle() appears only under internal/features/ and in the folders of
#                    ORVELLA_ROW_CALL_ALLOW.
#   feature_size     a folder below internal/features/ registers at most ORVELLA_FEATURE_MAX_ROWS
#                    rows (every row call but .Ahead(, which adds a step to a row) and each of its
#                    `struct …Deps` holds at most ORVELLA_FEATURE_MAX_DEPS members (references).
#   layers           directly under internal/ stand only features, services, middleware,
#                    repository, runtime and server; a package's DEPS lists internal/ folders of its
#                    own layer or the layers below it (features → services → middleware →
#                    repository → runtime; server composes them all); a service folder is
#                    internal/services/<area>/<name>/ with an area of ORVELLA_SERVICE_AREAS, and
#                    lists services of its own area or of the areas before it in that list.
#   table_writers    every store folder internal/repository/<x>/ names the tables it owns on a
#                    line "tables: a b c" of its DEPS (a line "tables:" when it owns none); each
#                    table of deploy/migrations has at most one owner; an INSERT INTO, UPDATE or
#                    DELETE FROM of a table is written only in its owner's own sources.
#
# Sources read: the .cpp and .h files under internal/, pkg/ and cmd/; tests (*_test.cpp) are
# exempt, and so are lines that are // comments. A statement is seen by its SQL text: the
# keyword and the table name in one string literal, as the store writes them. A table name built
# at run time ("DELETE FROM " + table) is not seen; such helpers stay inside the owner's folder.
#
# From CMakeLists.txt:  include(cmake/HouseRules.cmake)
#                       orvella_house_rules(ROOT ${CMAKE_SOURCE_DIR} RULES table_writers …)
# On any tree:          cmake -DROOT=<tree> [-DRULES="row_calls;…"] -P cmake/HouseRules.cmake
# Every break of the rules asked for is reported, then the run fails (FATAL_ERROR).

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DepsGlob.cmake)

# Folders outside internal/features/ that register rows, each with its reason.
set(ORVELLA_ROW_CALL_ALLOW
  internal/server/setup        # the setup page and API, served before any feature exists
  internal/server/adminstatic  # the admin app's mount
  internal/services/media/mediaserver        # the media server's proxy under "/go2rtc/" (and its test media server)
)
set(ORVELLA_FEATURE_MAX_ROWS 20)
set(ORVELLA_FEATURE_MAX_DEPS 8)
# The service areas, lowest first: a service folder uses services of its own area or of the
# areas before it, never of one after it.
set(ORVELLA_SERVICE_AREAS
  media          # the media server, recordings, uploads, file dispatch, the push channel, presence
  questionbanks  # question bank bundles and media, card tags, scheduled publishing
  experiments    # experiment media and bundles, the experiment reply
  curriculum     # catalogue requests, scenarios, content packs
  science        # courseware media
  lessons        # a request's session, session files, lesson plan media
  exams          # papers, timers, hand-ins, analytics, wrong-question books, the session lifecycle
  screens        # the display wall and screen sharing
  roster         # the teaching scope of classes
  learning       # learning evidence, class requests, xAPI statements, the learning pull
  grading        # scoring queues, AI scoring, answer cards, lab report transcription
  sync           # the link to the upper node and its workers
  gov            # oversight workflows
  upper          # the upper node's scope and jurisdiction tree
  ai             # the teaching assistant and natural-language queries
  ops            # health checks, system monitor, retention
  terminals      # the terminal's view of a live session
)
# The layers of internal/, lowest first (server composes every one).
set(ORVELLA_LAYERS runtime repository middleware services features server)
# The uses of a higher layer that stand, each "<folder>><folder it lists>" with its reason.
set(ORVELLA_UPWARD_ALLOW
  "internal/features/ops/console>internal/server/migrate"  # the console shows the schema's version
)
set(ORVELLA_HOUSE_RULES handler_folders row_calls feature_size layers table_writers)

find_program(ORVELLA_GREP grep REQUIRED)

# The row calls and table writes of the sources, as one token a line: a file's path and a colon,
# then each match of one of its lines (a row call or a table write: the keyword and the name).
# Three greps in a pipe: the lines holding a match, whole-line comments dropped, the matches.
function(_house_scan root out)
  set(dirs "")
  foreach(d internal pkg cmd)
    if(IS_DIRECTORY ${root}/${d})
      list(APPEND dirs ${d})
    endif()
  endforeach()
  if(NOT dirs)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(match "\\.(GET|POST|PUT|DELETE_|PATCH|Inline|Ahead|Any|Handle)\\(|(^|[^A-Za-z0-9_])(INSERT +INTO|UPDATE|DELETE +FROM) +(ONLY +)?[a-z_][a-z0-9_]*")
  # The last --include/--exclude that matches a name decides, so *_test.cpp stays out.
  execute_process(
    COMMAND ${ORVELLA_GREP} -raE --include=*.cpp --include=*.h --exclude=*_test.cpp "${match}"
            ${dirs}
    COMMAND ${ORVELLA_GREP} -avE "^[^:]*:[[:space:]]*//"
    COMMAND ${ORVELLA_GREP} -aoE "^[^:]*:|${match}"
    WORKING_DIRECTORY ${root}
    RESULTS_VARIABLE rcs OUTPUT_VARIABLE text ERROR_VARIABLE err)
  foreach(rc ${rcs})
    if(NOT rc MATCHES "^[01]$")
      message(FATAL_ERROR "house rules: grep failed (${rcs}): ${err}")
    endif()
  endforeach()
  string(REPLACE ";" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_house_handler_folders root)
  file(GLOB found LIST_DIRECTORIES true RELATIVE ${root} ${root}/internal/*handler)
  foreach(d ${found})
    if(IS_DIRECTORY ${root}/${d})
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${d}/: a handler folder, its endpoints move into internal/features/<area>/<name>/")
    endif()
  endforeach()
endfunction()

# `rows` and `writes` are lists of "path|what" from the scan (comment lines dropped).
function(_house_row_calls rows)
  list(JOIN ORVELLA_ROW_CALL_ALLOW ", " allow)
  foreach(r ${rows})
    string(REPLACE "|" ";" r "${r}")
    list(GET r 0 path)
    list(GET r 1 call)
    if(path MATCHES "^internal/features/")
      continue()
    endif()
    set(allowed FALSE)
    foreach(a ${ORVELLA_ROW_CALL_ALLOW})
      string(FIND "${path}" "${a}/" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${path}: row call ${call}: rows are registered only in internal/features/ (and ${allow})")
    endif()
  endforeach()
endfunction()

function(_house_feature_size root rows)
  set(folders "")
  foreach(r ${rows})
    string(REPLACE "|" ";" r "${r}")
    list(GET r 0 path)
    list(GET r 1 call)
    if(path MATCHES "^internal/features/" AND NOT call STREQUAL ".Ahead(")
      get_filename_component(d ${path} DIRECTORY)
      string(REPLACE "/" "_" key ${d})
      if(NOT DEFINED _n_${key})
        set(_n_${key} 0)
        list(APPEND folders ${d})
      endif()
      math(EXPR _n_${key} "${_n_${key}} + 1")
    endif()
  endforeach()
  foreach(d ${folders})
    string(REPLACE "/" "_" key ${d})
    if(_n_${key} GREATER ORVELLA_FEATURE_MAX_ROWS)
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${d}/: registers ${_n_${key}} rows, a feature registers at most ${ORVELLA_FEATURE_MAX_ROWS} (split it)")
    endif()
  endforeach()

  if(NOT IS_DIRECTORY ${root}/internal/features)
    return()
  endif()
  execute_process(
    COMMAND ${ORVELLA_GREP} -rlE --include=*.h "^struct [A-Za-z0-9_]*Deps( |\\{|$)" internal/features
    WORKING_DIRECTORY ${root} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(rc GREATER 1)
    message(FATAL_ERROR "house rules: grep failed (${rc}): ${err}")
  endif()
  string(REPLACE "\n" ";" headers "${text}")
  foreach(h ${headers})
    file(STRINGS ${root}/${h} lines)
    set(name "")
    foreach(line IN LISTS lines)
      if(name STREQUAL "")
        if(line MATCHES "^struct ([A-Za-z0-9_]*Deps)( |{|$)")
          set(name ${CMAKE_MATCH_1})
          set(members 0)
        endif()
      elseif(line MATCHES "^};")
        if(members GREATER ORVELLA_FEATURE_MAX_DEPS)
          set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
            "${h}: ${name} holds ${members} references, a feature's Deps holds at most ${ORVELLA_FEATURE_MAX_DEPS} (split the feature or move work to a service)")
        endif()
        set(name "")
      else()
        string(REGEX REPLACE "//.*" "" code "${line}")
        if(code MATCHES ";")
          math(EXPR members "${members} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The layer and rank of an internal/ folder path: "<layer index>" and, for a service, its area's
# index; `out_layer` is -1 for a path outside internal/ (platform/, pkg/, tests/).
function(_house_layer_of path out_layer out_area)
  set(layer -1)
  set(area -1)
  if(path MATCHES "^internal/([^/]+)")
    list(FIND ORVELLA_LAYERS ${CMAKE_MATCH_1} layer)
    if(layer EQUAL -1)
      set(layer -2)  # no layer: refused by the top-folder check
    endif()
    if(path MATCHES "^internal/services/([^/]+)")
      list(FIND ORVELLA_SERVICE_AREAS ${CMAKE_MATCH_1} area)
    endif()
  endif()
  set(${out_layer} ${layer} PARENT_SCOPE)
  set(${out_area} ${area} PARENT_SCOPE)
endfunction()

function(_house_layers root)
  if(NOT IS_DIRECTORY ${root}/internal)
    return()
  endif()
  list(JOIN ORVELLA_LAYERS ", " layers)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE ${root} ${root}/internal/*)
  foreach(t ${tops})
    get_filename_component(n ${t} NAME)
    if(IS_DIRECTORY ${root}/${t} AND NOT n IN_LIST ORVELLA_LAYERS)
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${t}/: directly under internal/ stand only ${layers} (move it into one of them)")
    endif()
  endforeach()
  file(GLOB_RECURSE deps_files RELATIVE ${root} ${root}/internal/DEPS ${root}/internal/*/DEPS)
  foreach(f ${deps_files})
    get_filename_component(pkg ${f} DIRECTORY)
    _house_layer_of(${pkg} layer area)
    if(layer LESS 0)
      continue()
    endif()
    if(pkg MATCHES "^internal/services/")
      if(NOT pkg MATCHES "^internal/services/[^/]+/[^/]+$")
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${pkg}/: a service folder is internal/services/<area>/<name>/")
        continue()
      endif()
      if(area EQUAL -1)
        list(JOIN ORVELLA_SERVICE_AREAS ", " areas)
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${pkg}/: no service area of that name (areas: ${areas})")
        continue()
      endif()
    endif()
    # A wildcard word stands for the folders it matches, each checked as if listed.
    orvella_deps_words(${root} ${f} words)
    foreach(dep ${words})
      _house_layer_of(${dep} dlayer darea)
      if(dlayer LESS 0)
        continue()
      endif()
      list(GET ORVELLA_LAYERS ${layer} lname)
      list(GET ORVELLA_LAYERS ${dlayer} dname)
      if("${pkg}>${dep}" IN_LIST ORVELLA_UPWARD_ALLOW)
        continue()
      endif()
      if(dlayer GREATER layer)
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${f}: lists ${dep}: ${lname} stands below ${dname} and never uses it (the layers from the top: server, features, services, middleware, repository, runtime)")
      elseif(dlayer EQUAL layer AND area GREATER -1 AND darea GREATER area)
        list(GET ORVELLA_SERVICE_AREAS ${area} aname)
        list(GET ORVELLA_SERVICE_AREAS ${darea} dname)
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${f}: lists ${dep}: the service area ${aname} comes before ${dname} in ORVELLA_SERVICE_AREAS and never uses it (move what both need to the lower area)")
      endif()
    endforeach()
  endforeach()
endfunction()

function(_house_table_writers root writes)
  # The tables of the migrations.
  set(tables "")
  if(IS_DIRECTORY ${root}/deploy/migrations)
    execute_process(
      COMMAND ${ORVELLA_GREP} -rhoE --include=*.up.sql
              "CREATE TABLE +(IF NOT EXISTS +)?[a-z_][a-z0-9_]*" deploy/migrations
      WORKING_DIRECTORY ${root} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(rc GREATER 1)
      message(FATAL_ERROR "house rules: grep failed (${rc}): ${err}")
    endif()
    string(REGEX MATCHALL "[a-z_][a-z0-9_]*\n" tables "${text}")
    string(REPLACE "\n" "" tables "${tables}")
  endif()
  foreach(t ${tables})
    set(_table_${t} 1)
  endforeach()

  # The owners named by the store folders' DEPS.
  file(GLOB stores LIST_DIRECTORIES true RELATIVE ${root} ${root}/internal/repository/*)
  foreach(s ${stores})
    if(NOT IS_DIRECTORY ${root}/${s})
      continue()
    endif()
    set(owned "")
    set(named FALSE)
    if(EXISTS ${root}/${s}/DEPS)
      file(STRINGS ${root}/${s}/DEPS decl REGEX "^tables:")
      foreach(line ${decl})
        set(named TRUE)
        string(REGEX REPLACE "#.*" "" line "${line}")
        string(REGEX REPLACE "^tables:" "" line "${line}")
        string(REGEX MATCHALL "[^ \t]+" words "${line}")
        list(APPEND owned ${words})
      endforeach()
    endif()
    if(NOT named)
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${s}/DEPS: no line \"tables: …\" naming the tables this store folder owns (\"tables:\" when none)")
    endif()
    foreach(t ${owned})
      if(NOT DEFINED _table_${t})
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${s}/DEPS: owns ${t}, which no migration creates")
      elseif(DEFINED _owner_${t})
        set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
          "${s}/DEPS: owns ${t}, which ${_owner_${t}} owns, a table has one owner")
      else()
        set(_owner_${t} ${s})
      endif()
    endforeach()
  endforeach()

  foreach(w ${writes})
    string(REPLACE "|" ";" w "${w}")
    list(GET w 0 path)
    list(GET w 1 statement)
    string(REGEX REPLACE ".* " "" t "${statement}")
    if(NOT DEFINED _table_${t})
      continue()  # not a table of the schema ("DO UPDATE SET", a temporary table)
    endif()
    get_filename_component(d ${path} DIRECTORY)
    if(NOT DEFINED _owner_${t})
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${path}: ${statement}: no store folder owns ${t}, name it on the \"tables:\" line of the folder that writes it")
    elseif(NOT d STREQUAL _owner_${t})
      set_property(GLOBAL APPEND PROPERTY _HOUSE_BREAKS
        "${path}: ${statement}: ${t} is written only by its owner ${_owner_${t}}, call an owner's function (taking the caller's transaction)")
    endif()
  endforeach()
endfunction()

# Checks `RULES` (default: all) on the tree at `ROOT`; fails with every break found.
function(orvella_house_rules)
  cmake_parse_arguments(H "" "ROOT" "RULES" ${ARGN})
  if(NOT H_RULES)
    set(H_RULES ${ORVELLA_HOUSE_RULES})
  endif()
  foreach(rule ${H_RULES})
    if(NOT rule IN_LIST ORVELLA_HOUSE_RULES)
      message(FATAL_ERROR "house rules: no rule ${rule} (rules: ${ORVELLA_HOUSE_RULES})")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _HOUSE_BREAKS "")

  set(rows "")
  set(writes "")
  if(NOT H_RULES STREQUAL "handler_folders" AND NOT H_RULES STREQUAL "layers")
    _house_scan(${H_ROOT} scan)
    set(path "")
    foreach(m ${scan})
      if(m MATCHES "^(.*):$")
        set(path "${CMAKE_MATCH_1}")
      elseif(m MATCHES "^\\.")
        list(APPEND rows "${path}|${m}")
      else()
        string(REGEX REPLACE "^[^A-Z]" "" m "${m}")
        string(REGEX REPLACE " +" " " m "${m}")
        string(REPLACE "ONLY " "" m "${m}")
        list(APPEND writes "${path}|${m}")
      endif()
    endforeach()
  endif()

  if("handler_folders" IN_LIST H_RULES)
    _house_handler_folders(${H_ROOT})
  endif()
  if("row_calls" IN_LIST H_RULES)
    _house_row_calls("${rows}")
  endif()
  if("feature_size" IN_LIST H_RULES)
    _house_feature_size(${H_ROOT} "${rows}")
  endif()
  if("layers" IN_LIST H_RULES)
    _house_layers(${H_ROOT})
  endif()
  if("table_writers" IN_LIST H_RULES)
    _house_table_writers(${H_ROOT} "${writes}")
  endif()

  get_property(breaks GLOBAL PROPERTY _HOUSE_BREAKS)
  if(breaks)
    list(LENGTH breaks n)
    list(JOIN breaks "\n  " text)
    list(JOIN H_RULES ", " rules)
    message(FATAL_ERROR "${n} break(s) of the house rules (${rules}):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=<tree> [-DRULES=\"rule;…\"] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  get_filename_component(ROOT ${ROOT} ABSOLUTE)
  orvella_house_rules(ROOT ${ROOT} RULES ${RULES})
endif()
