# packer.exe's command line where it differs from the host packer's: it has no zopfli.
# cmake -DEMULATOR=... -DPACKER=packer.exe -DMANIFEST=... -DWORK=... -P windows_commands.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

function(run name exit expected)
  execute_process(COMMAND ${EMULATOR} ${PACKER} ${ARGN} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(output "${out}${err}")
  set(${name}_output "${output}" PARENT_SCOPE)
  if(NOT result EQUAL exit)
    set(failures "${failures}\n${name}: exit ${result}, expected ${exit}: ${output}" PARENT_SCOPE)
  elseif(NOT output MATCHES "${expected}")
    set(failures "${failures}\n${name}: output lacks \"${expected}\": ${output}" PARENT_SCOPE)
  endif()
endfunction()

run(help 0 "Usage:.*--jobs N" --help)
if(help_output MATCHES "zopfli")
  set(failures "${failures}\n--help offers zopfli: ${help_output}")
endif()
foreach(option --zopfli --zopfli=5)
  run(zopfli${option} 2 "packer: --zopfli: this build of the packer has no zopfli"
      pack --manifest ${MANIFEST} --output ${WORK}/zopfli.bin ${option})
endforeach()
if(EXISTS ${WORK}/zopfli.bin)
  set(failures "${failures}\na refused --zopfli left an archive behind")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "packer.exe commands as expected")
