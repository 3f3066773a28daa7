# The wildcard form of DEPS words (DepsGlob.cmake) on a small tree:
#   cmake -DWORK=<scratch folder> -P cmake/DepsGlobTest.cmake
# A word "internal/features/*/*" takes the feature folders holding sources, sorted, and nothing
# else (a header-only folder, a file, a deeper folder); plain words pass unchanged; a word that
# matches no package fails configure, naming the DEPS file.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DepsGlob.cmake)

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
foreach(f internal/features/b/zeta/register.cpp internal/features/a/x/register.cpp
          internal/features/a/x/x.h internal/features/a/headers/only.h
          internal/features/a/notes.md internal/features/b/zeta/deeper/more.cpp
          internal/server/server.cpp)
  file(WRITE ${tree}/${f} "")
endforeach()

orvella_deps_glob(${tree} internal/server/DEPS
                  "platform/log;internal/features/*/*;internal/setup" got)
set(want platform/log internal/features/a/x internal/features/b/zeta internal/setup)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "expanded to \"${got}\", want \"${want}\"")
endif()

file(WRITE ${WORK}/none.cmake
  "include(${CMAKE_CURRENT_LIST_DIR}/DepsGlob.cmake)\n"
  "orvella_deps_glob(${tree} internal/server/DEPS \"internal/features/*/*;internal/gone/*\" x)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/none.cmake
                RESULT_VARIABLE rc ERROR_VARIABLE err)
set(want_err "internal/server/DEPS: internal/gone/* matches no folder holding sources")
string(FIND "${err}" "${want_err}" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "a word matching nothing: exit ${rc}, report:\n${err}")
endif()
message(STATUS "deps glob: ok")
