# packer.exe's command line where it differs from the host packer's (no zopfli), and what
# it does with the Windows functions: build, and names through the code page.
# cmake -DEMULATOR=... -DPACKER=packer.exe -DMANIFEST=... -DSTUB=... -DARCHIVE=... -DSETUP=...
#       -DWORK=... -P windows_commands.cmake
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

# build under Wine: the bytes of the host packer's build; a stub that is none is refused
run(build 0 "^$" build --stub ${STUB} --archive ${ARCHIVE} --output ${WORK}/setup.exe)
file(SHA256 ${WORK}/setup.exe windows_setup)
file(SHA256 ${SETUP} host_setup)
if(NOT windows_setup STREQUAL host_setup)
  set(failures "${failures}\npacker.exe builds other bytes than the host packer")
endif()
run(build_setup_as_stub 1 "setup\\.exe: carries a payload already"
    build --stub ${WORK}/setup.exe --archive ${ARCHIVE} --output ${WORK}/refused.exe)
run(list_setup 0 "\n88 entries;" list ${WORK}/setup.exe)
run(list_stub 1 "not an Arbolix archive or setup" list ${STUB})
if(EXISTS ${WORK}/refused.exe)
  set(failures "${failures}\na refused build left a setup behind")
endif()

# names through WideCharToMultiByte: "Prüfung.html" is byte 0xFC in code page 1252
# ("ⁿ" in 437); a name with no form there is refused with its line
file(WRITE "${WORK}/Prüfung.html" "<p>ok</p>")
file(WRITE ${WORK}/names.manifest "logged | Prüfung.html | Prüfung.html\n")
run(pack_names 0 "^$" pack --manifest ${WORK}/names.manifest --output ${WORK}/names.bin)
run(list_names_437 0 " Prⁿfung\\.html" list --codepage 437 ${WORK}/names.bin)
file(WRITE ${WORK}/cjk.manifest "# one\nlogged | 文書.txt | -\n")
run(pack_cjk 1 "cjk\\.manifest, line 2: entry \"文書\\.txt\": the name has a character without a form in code page 1252"
    pack --manifest ${WORK}/cjk.manifest --output ${WORK}/cjk.bin)
include(${CMAKE_CURRENT_LIST_DIR}/name_commands.cmake)

report("packer.exe commands")
