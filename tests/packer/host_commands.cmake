# The host packer's commands, as the build and a packager use them:
# cmake -DPACKER=... -DMANIFEST=... -DARBOLIX_EXE=... -DUNINSTALL_EXE=... -DWORK=...
#       [-DBUILT_PAYLOAD=...] -P host_commands.cmake
cmake_minimum_required(VERSION 3.20)
set(COMMAND_UNDER_TEST ${PACKER})
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)

set(defines --define ARBOLIX_EXE=${ARBOLIX_EXE} --define UNINSTALL_EXE=${UNINSTALL_EXE})
run(pack1 0 "^$" pack --manifest ${MANIFEST} --output ${WORK}/one.bin ${defines})
run(pack2 0 "^$" pack --manifest ${MANIFEST} --output ${WORK}/two.bin ${defines})
file(SHA256 ${WORK}/one.bin one)
file(SHA256 ${WORK}/two.bin two)
if(NOT one STREQUAL two)
  set(failures "${failures}\nthe same manifest packed twice gives different bytes")
endif()
if(BUILT_PAYLOAD)
  file(SHA256 ${BUILT_PAYLOAD} built)
  if(NOT one STREQUAL built)
    set(failures "${failures}\nthe build's payload differs from the manifest packed now")
  endif()
endif()

run(list 0 "\n88 entries;" list ${WORK}/one.bin)
string(REPLACE "\n" ";" lines "${list_output}")
list(GET lines 1 first)
list(GET lines 2 second)
list(GET lines 3 third)
if(NOT first MATCHES "^system,versioned +0 +0 stored 4\\.21\\.0\\.7022 .* mfc42\\.dll$" OR
   NOT second MATCHES "^system,versioned +0 +0 stored 5\\.0\\.0\\.7022 .* msvcrt\\.dll$" OR
   NOT third MATCHES "^logged +[0-9]+ +[0-9]+ zlib +- .* Arbolix\\.exe$")
  set(failures "${failures}\nthe listing does not begin as expected:\n${first}\n${second}\n${third}")
endif()

run(help 0 "Usage:.*packer pack --manifest FILE --output FILE" --help)
run(no_command 2 "Usage:")
run(list_missing 1 "cannot read" list ${WORK}/missing.bin)

# bytes that are no archive: the header's index size points far past the end
file(WRITE ${WORK}/damaged.bin "ABCDEFGHIJKLMNOP")
run(list_damaged 1 "damaged\\.bin: damaged archive: the index block runs past the end"
    list ${WORK}/damaged.bin)

file(WRITE ${WORK}/bad.manifest "# test\nlogged | a.txt | -\nlogged | Help\\..\\b.txt | -\n")
run(bad_name 1 "bad.manifest, line 3: entry \"Help\\\\\\.\\.\\\\b\\.txt\": the name must be"
    pack --manifest ${WORK}/bad.manifest --output ${WORK}/bad.bin)
if(EXISTS ${WORK}/bad.bin)
  set(failures "${failures}\na refused manifest left an archive behind")
endif()
run(undefined 1 "line 10: entry \"Arbolix.exe\": \\\${ARBOLIX_EXE} is not defined"
    pack --manifest ${MANIFEST} --output ${WORK}/undefined.bin)
run(no_output 2 "pack needs --manifest and --output" pack --manifest ${MANIFEST})

# --zopfli: a small table of entries, packed with and without it
get_filename_component(content ${MANIFEST} DIRECTORY)
set(text "")
foreach(i RANGE 400)
  math(EXPR topic "${i} * 7919 % 97")
  string(APPEND text "<p>Topic ${topic}: the outline moves item ${i} one level down.</p>\n")
endforeach()
file(WRITE ${WORK}/small/page.html "${text}")
file(WRITE ${WORK}/small/empty.txt "")
file(WRITE ${WORK}/small/tiny.txt "ok")
file(WRITE ${WORK}/small.manifest
  "logged | page.html | small/page.html\n"
  "logged | bullet.gif | ${content}/content/Help/Images/bullet.gif\n"
  "logged | empty.txt | small/empty.txt\n"
  "logged | tiny.txt | small/tiny.txt\n"
  "logged | none.txt | -\n")
run(help_zopfli 0 "--zopfli\\[=ITERATIONS\\]" --help)
set(small --manifest ${WORK}/small.manifest)
run(zlib_small 0 "^$" pack ${small} --output ${WORK}/zlib.bin)
run(zopfli_small 0 "^$" pack ${small} --output ${WORK}/zopfli.bin --zopfli)
run(zopfli_small_again 0 "^$" pack --zopfli=15 --jobs 1 ${small} --output ${WORK}/zopfli2.bin)
file(SHA256 ${WORK}/zopfli.bin zopfli_one)
file(SHA256 ${WORK}/zopfli2.bin zopfli_two)
file(SHA256 ${WORK}/zlib.bin zlib_one)
if(NOT zopfli_one STREQUAL zopfli_two)
  set(failures "${failures}\n--zopfli twice (16 threads and one) gives different bytes")
endif()
if(zopfli_one STREQUAL zlib_one)
  set(failures "${failures}\n--zopfli packed the same bytes as zlib alone")
endif()
# the size of an entry's block in a listing; the stored/zlib word of each
function(block_of listing name out)
  string(REGEX MATCH "\n[a-z,]+ +([0-9]+) +([0-9]+) ([a-z]+) [^\n]* ${name}\n" line "${listing}")
  set(${out} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" PARENT_SCOPE)
endfunction()
run(list_zlib 0 "\n5 entries;" list ${WORK}/zlib.bin)
run(list_zopfli 0 "\n5 entries;" list ${WORK}/zopfli.bin)
# page.html shorter with zopfli; every other entry stored as it is, with and without
file(SIZE ${WORK}/small/page.html page_size)
foreach(entry page.html bullet.gif empty.txt tiny.txt none.txt)
  block_of("${list_zlib_output}" ${entry} zlib_block)
  block_of("${list_zopfli_output}" ${entry} zopfli_block)
  string(REPLACE " " ";" zlib_fields "${zlib_block}")
  string(REPLACE " " ";" zopfli_fields "${zopfli_block}")
  list(GET zlib_fields 0 zlib_stored)
  list(GET zopfli_fields 0 zopfli_stored)
  list(GET zopfli_fields 1 zopfli_expanded)
  if(entry STREQUAL "page.html")
    if(NOT zopfli_block MATCHES "^[0-9]+ ${page_size} zlib$" OR
       NOT zopfli_stored LESS zlib_stored)
      set(failures "${failures}\n${entry}: zopfli block ${zopfli_block}, zlib's ${zlib_block}")
    endif()
  elseif(NOT zopfli_block STREQUAL zlib_block OR NOT zopfli_block MATCHES " stored$" OR
         NOT zopfli_stored EQUAL zopfli_expanded)
    set(failures "${failures}\n${entry}: zopfli block ${zopfli_block}, zlib's ${zlib_block}")
  endif()
endforeach()
run(zopfli_zero 2 "--zopfli=ITERATIONS needs a number from 1 to 1000, not 0"
    pack ${small} --output ${WORK}/bad.bin --zopfli=0)
run(zopfli_word 2 "--zopfli=ITERATIONS needs a number from 1 to 1000, not many"
    pack ${small} --output ${WORK}/bad.bin --zopfli=many)
run(jobs_zero 2 "--jobs needs a number from 1 to 1024, not 0"
    pack ${small} --output ${WORK}/bad.bin --jobs 0)
if(EXISTS ${WORK}/bad.bin)
  set(failures "${failures}\na refused command line left an archive behind")
endif()

report("packer commands")
