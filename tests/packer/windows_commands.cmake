# packer.exe's command line where it differs from the host packer's (no zopfli), and what
# it does with the Windows functions: build, and names through the code page.
# cmake -DEMULATOR=... -DPACKER=packer.exe -DMANIFEST=... -DSTUB=... -DARCHIVE=... -DSETUP=...
#       -DWORK=... -P windows_commands.cmake
cmake_minimum_required(VERSION 3.20)
set(COMMAND_UNDER_TEST ${EMULATOR} ${PACKER})
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)

# where wine-run does not start packer.exe it says why (exit 77), and the test is skipped on
# that line
execute_process(COMMAND ${COMMAND_UNDER_TEST} --help RESULT_VARIABLE result OUTPUT_VARIABLE out)
if(result EQUAL 77)
  message("${out}")
  return()
endif()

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

# the version, and a folder to verify that is not there, as the host packer says them
run(version 0 "^packer 1\\.60 \\(Arbolix 1\\.60\\)\r?\n$" --version)
run(verify_no_folder 1 "nowhere: no such folder" verify ${SETUP} ${WORK}/nowhere)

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
run(pack_names 0 "^packer: warning: [^\n]*Arbolix\\.exe.*Uninstall\\.exe"
    pack --manifest ${WORK}/names.manifest --output ${WORK}/names.bin)
run(list_names_437 0 " Prⁿfung\\.html" list --codepage 437 ${WORK}/names.bin)
file(WRITE ${WORK}/cjk.manifest "# one\nlogged | 文書.txt | -\n")
run(pack_cjk 1 "cjk\\.manifest, line 2: entry \"文書\\.txt\": the name has a character without a form in code page 1252"
    pack --manifest ${WORK}/cjk.manifest --output ${WORK}/cjk.bin)
include(${CMAKE_CURRENT_LIST_DIR}/name_commands.cmake)

# extract with the Windows functions: an entry without data becomes an empty file; a second
# extract is refused at the first file there, a file as the target with one error
file(WRITE ${WORK}/empty.manifest "logged | Arbolix.exe | -\nlogged | Uninstall.exe | -\n")
run(pack_empty 0 "^$" pack --manifest ${WORK}/empty.manifest --output ${WORK}/empty.bin)
run(extract_empty 0 "^2 files written, 0 system entries without data skipped, 0 failed\r?\n$"
    extract ${WORK}/empty.bin ${WORK}/empty_out)
if(NOT EXISTS ${WORK}/empty_out/Uninstall.exe)
  set(failures "${failures}\npacker.exe extract did not write the entry without data")
endif()
run(verify_empty 0 "^2 entries: 2 intact" verify ${WORK}/empty.bin ${WORK}/empty_out)
run(extract_again 1 "^packer: [^\n]*empty_out\\\\Arbolix\\.exe: exists; nothing written"
    extract ${WORK}/empty.bin ${WORK}/empty_out)
run(extract_into_file 1 "^packer: [^\n]*empty\\.bin: a file, not a folder; nothing written\r?\n$"
    extract ${WORK}/empty.bin ${WORK}/empty.bin)
# a symbolic link inside the target, which Wine shows as a reparse point: refused by name,
# nothing written through it
file(MAKE_DIRECTORY ${WORK}/linked ${WORK}/outside)
file(CREATE_LINK ${WORK}/outside ${WORK}/linked/Help SYMBOLIC)
run(extract_link 1 "packer: [^\n]*linked\\\\Help: a link; nothing is written through one"
    extract ${SETUP} ${WORK}/linked)
file(GLOB written ${WORK}/outside/* ${WORK}/linked/*)
if(NOT written STREQUAL "${WORK}/linked/Help")
  set(failures "${failures}\nan extract refused for a link wrote: ${written}")
endif()
run(extract_help 0 "^packer extract [^\n]*--overwrite" extract --help)

report("packer.exe commands")
