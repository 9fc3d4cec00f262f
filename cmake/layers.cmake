# The layers of the sources, lowest first: the one list of which folders each folder's code
# may use besides itself. The cross build adds its folders in this order (CMakeLists.txt);
# each library names the libraries below it that it uses (target_link_libraries PUBLIC); the
# test `layering` (tests/layering/layering.cmake) holds every include and every such link
# to this list. The mechanisms sit below the install phases and the setup; nothing uses what
# is above it, and no two folders use each other.
set(ARBOLIX_LAYERS core archive resources paths log shell install setup product/arbolix
  product/uninstall tools/packer tools/pagealign bench fuzz tests)
set(layer_core "")
set(layer_archive "")
set(layer_resources core)
set(layer_paths core)
set(layer_log core paths)
set(layer_shell core paths log)
set(layer_install core archive paths log shell)
set(layer_setup core archive paths log shell install resources)
set(layer_product/arbolix core)
set(layer_product/uninstall core paths log shell)
# the tools: the packer writes the format and the setup's image, never runs an install phase
set(layer_tools/packer core archive resources)
set(layer_tools/pagealign tools/packer archive core resources)
set(layer_bench archive install core)
set(layer_fuzz archive log tools/packer core tests)
# the tests may use what they test and the test support, never the other way round
set(layer_tests "*")

# arbolix_layer_of(PATH OUT): the folder of the list that PATH (relative to the source tree)
# belongs to; everything below tests/ counts as tests.
function(arbolix_layer_of relative out)
  string(REGEX MATCH "^[^/]+" top "${relative}")
  if(top STREQUAL "product" OR top STREQUAL "tools")
    string(REGEX MATCH "^[^/]+/[^/]+" top "${relative}")
  endif()
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# arbolix_write_layer_links(FILE): writes to FILE, for the layering test, a line
# "LIBRARY FOLDER LINKED ITS-FOLDER" for each library of the build that links another
# of ours, from the directories below the calling one.
function(arbolix_write_layer_links file)
  set(lines "")
  set(directories ${CMAKE_CURRENT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${below})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT TARGET "${link}")
          continue()
        endif()
        get_target_property(linked_directory ${link} SOURCE_DIR)
        file(RELATIVE_PATH from ${CMAKE_SOURCE_DIR} ${directory})
        file(RELATIVE_PATH to ${CMAKE_SOURCE_DIR} ${linked_directory})
        # interface targets of the top folder (warnings, API level) and outside ones (zlib,
        # GoogleTest) are no layer
        if(to STREQUAL "" OR to MATCHES "^\\.\\.")
          continue()
        endif()
        string(APPEND lines "${target} ${from} ${link} ${to}\n")
      endforeach()
    endforeach()
  endwhile()
  file(WRITE ${file} "${lines}")
endfunction()
