# packer.exe's command line where it differs from the host packer's: it has no zopfli.
# cmake -DEMULATOR=... -DPACKER=packer.exe -DMANIFEST=... -DWORK=... -P windows_commands.cmake
cmake_minimum_required(VERSION 3.20)
set(COMMAND_UNDER_TEST ${EMULATOR} ${PACKER})
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)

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

report("packer.exe commands")
