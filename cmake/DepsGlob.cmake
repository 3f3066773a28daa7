# The wildcard form of a DEPS word: a word holding "*" (internal/features/*/*) stands for every
# folder below `root` that it matches and that holds sources (a package), in sorted order, so a
# folder listing a whole family does not name its members one by one and a new member needs no
# edit. A word that matches no package is an error naming the DEPS file. Other words pass as
# they are.
function(orvella_deps_glob root deps_file words out)
  set(result "")
  foreach(word ${words})
    if(NOT word MATCHES "\\*")
      list(APPEND result ${word})
      continue()
    endif()
    file(GLOB matches LIST_DIRECTORIES true RELATIVE ${root} ${root}/${word})
    list(SORT matches)
    set(found "")
    foreach(m ${matches})
      if(IS_DIRECTORY ${root}/${m})
        file(GLOB sources ${root}/${m}/*.cpp)
        if(sources)
          list(APPEND found ${m})
        endif()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${deps_file}: ${word} matches no folder holding sources")
    endif()
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The words of the DEPS file `deps_file` (relative to `root`): comments and "tables:" lines
# dropped, wildcard words expanded as above. The DEPS rule and the house rules both read DEPS
# files through it.
function(orvella_deps_words root deps_file out)
  set(result "")
  file(STRINGS ${root}/${deps_file} lines)
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(REGEX REPLACE "^tables:.*" "" line "${line}")  # a store folder's tables
    string(REGEX MATCHALL "[^ \t]+" words "${line}")
    list(APPEND result ${words})
  endforeach()
  orvella_deps_glob(${root} ${deps_file} "${result}" result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
