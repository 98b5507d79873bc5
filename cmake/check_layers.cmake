# Checks every quoted include of the sources against the layer order; run by the build (the target
# snippet_layer_check, on which every compiled target depends), so an include in the wrong
# direction fails `cmake --build` before anything compiles.
#
#   cmake -DSOURCE_DIR=<dir with src/> -DMANIFEST=<file> -P cmake/check_layers.cmake
#
# The manifest has one line per file, "<rank>|<layer>|<path below src/>", written by CMakeLists.txt
# from the layers' source lists. A file may include a file of its own layer or of a layer of lower
# rank; layers of equal rank (the two modules) do not see each other. An include that names no
# file of any layer fails as well, and so does a file under src/ that no layer lists: the check
# sees only what the lists name, so an unlisted header would escape it.
cmake_minimum_required(VERSION 3.26)

file(STRINGS "${MANIFEST}" entries)
set(listed "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 rank)
  list(GET fields 1 layer)
  list(GET fields 2 path)
  set("rank_of_${path}" "${rank}")
  set("layer_of_${path}" "${layer}")
  list(APPEND listed "${path}")
endforeach()

set(problems "")
file(GLOB_RECURSE present RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*")
foreach(path IN LISTS present)
  if(NOT DEFINED "rank_of_${path}")
    string(APPEND problems "\n  src/${path} is in no layer's source list (CMakeLists.txt)")
  endif()
endforeach()

foreach(path IN LISTS listed)
  if(NOT path MATCHES "\\.(hpp|cpp)$")
    continue()
  endif()
  set(rank "${rank_of_${path}}")
  set(layer "${layer_of_${path}}")
  file(STRINGS "${SOURCE_DIR}/src/${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT DEFINED "rank_of_${included}")
      string(APPEND problems "\n  src/${path} (${layer}) includes \"${included}\", a file of no layer")
      continue()
    endif()
    set(included_rank "${rank_of_${included}}")
    set(included_layer "${layer_of_${included}}")
    if(NOT included_layer STREQUAL layer AND NOT included_rank LESS rank)
      string(APPEND problems
        "\n  src/${path} (${layer}) includes \"${included}\" (${included_layer}), which is not below it")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes against the layer order (see the layers in CMakeLists.txt):${problems}")
endif()
