# The layering of the sources (cmake/layers.cmake): which folders each folder's files may
# include from, and each library of the build link to. Run as
#   cmake -DSOURCE_DIR=<tree> [-DLINKS=<file>] -P layering.cmake
# with LINKS the file of a build's library links (arbolix_write_layer_links). Fails, naming
# each file and include or library and link, when one crosses the layering, when the archive
# format code includes Win32, or when a folder holding sources is not in the table.

# the table: the one list of the layers, which the build adds its folders by
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layering.cmake: give -DSOURCE_DIR=<source tree>")
endif()

# crossing(FROM TO OUT): OUT is empty when the folder FROM may use the folder TO, else what
# FROM may use, for the message
function(crossing from to out)
  set(may "")
  if(NOT to STREQUAL from AND NOT layer_${from} STREQUAL "*")
    list(FIND layer_${from} "${to}" allowed)
    if(allowed EQUAL -1)
      set(may "${layer_${from}}")
      if(NOT may)
        set(may "nothing of another folder")
      endif()
    endif()
  endif()
  set(${out} "${may}" PARENT_SCOPE)
endfunction()

# every folder of the tree but build trees and the layering check's own examples
file(GLOB tops RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES true ${SOURCE_DIR}/*)
set(sources "")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${top} OR top MATCHES "^(build|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${top}/*.cpp
    ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.rc ${SOURCE_DIR}/${top}/*.rc.in)
  list(FILTER found EXCLUDE REGEX "^tests/layering/")
  list(APPEND sources ${found})
endforeach()
set(crossings "")
foreach(relative IN LISTS sources)
  arbolix_layer_of("${relative}" from)
  if(NOT DEFINED layer_${from})
    string(APPEND crossings "  ${relative}: its folder ${from} has no place in the layering\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${relative} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(from STREQUAL "archive" AND line MATCHES "<windows\\.h>")
      string(APPEND crossings "  ${relative} includes windows.h: the archive format needs no Win32\n")
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    # a name without a folder is one beside the file
    if(NOT target MATCHES "/")
      continue()
    endif()
    arbolix_layer_of("${target}" to)
    crossing("${from}" "${to}" may)
    if(may)
      string(APPEND crossings "  ${relative} includes ${target}: ${from} may include ${may}\n")
    endif()
  endforeach()
endforeach()

# each library links only libraries of its own folder or of those its folder may use
if(LINKS)
  file(STRINGS ${LINKS} links)
  foreach(line IN LISTS links)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 library)
    list(GET fields 1 library_folder)
    list(GET fields 2 linked)
    list(GET fields 3 linked_folder)
    arbolix_layer_of("${library_folder}" from)
    arbolix_layer_of("${linked_folder}" to)
    crossing("${from}" "${to}" may)
    if(may)
      string(APPEND crossings
        "  library ${library} (${library_folder}) links ${linked} (${linked_folder}): ${from} may use ${may}\n")
    endif()
  endforeach()
endif()

if(crossings)
  message(FATAL_ERROR "Includes and links that cross the layering:\n${crossings}")
endif()
list(LENGTH sources count)
list(LENGTH links link_count)
message(STATUS "layering: every include of ${count} files and each of ${link_count} library links keeps to its layer")
