# The host packer's commands, as the build and a packager use them:
# cmake -DPACKER=... -DMANIFEST=... -DARBOLIX_EXE=... -DUNINSTALL_EXE=... -DWORK=...
#       [-DBUILT_PAYLOAD=...] -P host_commands.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# run(NAME EXPECTED_EXIT TEXT_EXPECTED args...): runs the packer, checks exit code and output
function(run name exit expected)
  execute_process(COMMAND ${PACKER} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(output "${out}${err}")
  set(${name}_output "${output}" PARENT_SCOPE)
  if(NOT result EQUAL exit)
    set(failures "${failures}\n${name}: exit ${result}, expected ${exit}: ${output}" PARENT_SCOPE)
  elseif(NOT output MATCHES "${expected}")
    set(failures "${failures}\n${name}: output lacks \"${expected}\": ${output}" PARENT_SCOPE)
  endif()
endfunction()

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

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "packer commands as expected")
