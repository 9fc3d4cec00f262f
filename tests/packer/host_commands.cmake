# The host packer's commands, as the build and a packager use them:
# cmake -DPACKER=... -DMANIFEST=... -DARBOLIX_EXE=... -DUNINSTALL_EXE=... -DSTUB=... -DWORK=...
#       [-DBUILT_PAYLOAD=... -DSETUP=...] -P host_commands.cmake
cmake_minimum_required(VERSION 3.20)
set(COMMAND_UNDER_TEST ${PACKER})
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)

set(defines --define ARBOLIX_EXE=${ARBOLIX_EXE} --define UNINSTALL_EXE=${UNINSTALL_EXE})
run(pack1 0 "^$" pack --manifest ${MANIFEST} --output ${WORK}/one.bin ${defines})
file(SIZE ${WORK}/one.bin one_size)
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
run(no_command 2 "^packer: no command given\n\nUsage:")
# a file that cannot be read: the system's reason
file(MAKE_DIRECTORY ${WORK}/afolder)
run(list_missing 1 "^packer: cannot read [^\n]*missing\\.bin: No such file or directory\n$"
    list ${WORK}/missing.bin)
run(list_folder 1 "^packer: cannot read [^\n]*afolder: it is a folder\n$" list ${WORK}/afolder)
run(build_stub_missing 1 "^packer: cannot read [^\n]*nostub\\.exe: No such file or directory\n$"
    build --stub ${WORK}/nostub.exe --manifest ${MANIFEST} --output ${WORK}/refused.exe)
run(pack_manifest_folder 1 "^packer: cannot read [^\n]*afolder: it is a folder\n$"
    pack --manifest ${WORK}/afolder --output ${WORK}/bad.bin)

# what is no archive, told apart from a damaged one: 16 bytes whose header points far past
# the end, an empty file, a program without a payload resource; a header that passes with an
# index that does not expand is damaged
file(WRITE ${WORK}/damaged.bin "ABCDEFGHIJKLMNOP")
file(WRITE ${WORK}/empty.bin "")
execute_process(COMMAND sh -c "printf '\\004\\0\\0\\0\\011\\0\\0\\0abcd' >badindex.bin"
                WORKING_DIRECTORY ${WORK})
foreach(case damaged.bin empty.bin)
  run(list_${case} 1 "${case}: not an Arbolix archive or setup\n$" list ${WORK}/${case})
endforeach()
run(list_stub 1 "ArbolixSetupStub\\.exe: not an Arbolix archive or setup\n$" list ${STUB})
run(list_badindex 1 "badindex\\.bin: damaged archive: the index does not expand to its size"
    list ${WORK}/badindex.bin)

# an archive over what a setup can install is refused before it is read: a sparse file of
# that size takes no room on disk
file(REMOVE ${WORK}/overlimit.bin)
file(TOUCH ${WORK}/overlimit.bin)
execute_process(COMMAND truncate -s ${SETUP_ARCHIVE_LIMIT_PLUS_1} ${WORK}/overlimit.bin
                RESULT_VARIABLE truncated)
if(NOT truncated EQUAL 0)
  set(failures "${failures}\ntruncate could not make the sparse archive")
endif()
run(build_over_limit 1 "overlimit\\.bin: the archive is ${SETUP_ARCHIVE_LIMIT_PLUS_1} bytes, over the [0-9]+ bytes that a setup can install\n$"
    build --stub ${STUB} --archive ${WORK}/overlimit.bin --output ${WORK}/overlimit.exe)
file(REMOVE ${WORK}/overlimit.bin)
if(EXISTS ${WORK}/overlimit.exe)
  set(failures "${failures}\na refused archive left a setup behind")
endif()

file(WRITE ${WORK}/bad.manifest "# test\nlogged | a.txt | -\nlogged | Help\\..\\b.txt | -\n")
run(bad_name 1 "bad.manifest, line 3: entry \"Help\\\\\\.\\.\\\\b\\.txt\": the name has the segment \"\\.\\.\", which would lead outside its folder"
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
# a test archive without the two programs: packed all the same, with a warning for each
set(no_programs "^packer: warning: [^\n]*small\\.manifest has no Arbolix\\.exe at the top of the install folder; the setup starts it once with \"/install\"\npacker: warning: [^\n]*small\\.manifest has no Uninstall\\.exe at the top of the install folder; the setup registers it as the uninstall command\n$")
run(zlib_small 0 "${no_programs}" pack ${small} --output ${WORK}/zlib.bin)
run(zopfli_small 0 "${no_programs}" pack ${small} --output ${WORK}/zopfli.bin --zopfli)
run(zopfli_small_again 0 "${no_programs}" pack --zopfli=15 --jobs 1 ${small} --output ${WORK}/zopfli2.bin)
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

# build: the setup from the stub and an archive, or a manifest, gives the build's own bytes
run(build_archive 0 "^$" build --stub ${STUB} --archive ${WORK}/one.bin --output ${WORK}/a.exe)
run(build_manifest 0 "^$" build --stub ${STUB} --manifest ${MANIFEST} ${defines} --jobs 2
    --output ${WORK}/m.exe)
foreach(built a.exe m.exe)
  if(NOT EXISTS ${WORK}/${built})
    file(WRITE ${WORK}/${built} "")
    set(failures "${failures}\nbuild wrote no ${built}")
  endif()
endforeach()
file(SHA256 ${WORK}/a.exe from_archive)
file(SHA256 ${WORK}/m.exe from_manifest)
if(NOT from_archive STREQUAL from_manifest)
  set(failures "${failures}\nbuild from the archive and from its manifest differ")
endif()
if(BUILT_PAYLOAD)
  file(SHA256 ${SETUP} built_setup)
  if(NOT from_archive STREQUAL built_setup)
    set(failures "${failures}\nbuild gives other bytes than the build's ArbolixSetup.exe")
  endif()
endif()
# a setup is an archive too
run(list_setup 0 "\n88 entries;.*; ${one_size} bytes\n$" list ${WORK}/a.exe)

# stubs that are not the setup's stub, and archives that are none: refused, nothing written
# (a stub for another machine: its PE header's machine field says 0x01c4, ARM; a cut stub)
file(READ ${STUB} pe_hex OFFSET 60 LIMIT 2 HEX)
string(SUBSTRING "${pe_hex}" 2 2 high)
string(SUBSTRING "${pe_hex}" 0 2 low)
math(EXPR machine_offset "0x${high}${low} + 4")
file(COPY_FILE ${STUB} ${WORK}/arm.exe)
execute_process(COMMAND sh -c "printf '\\304\\001' | dd of=arm.exe bs=1 seek=${machine_offset} conv=notrunc status=none"
                WORKING_DIRECTORY ${WORK})
execute_process(COMMAND head -c 1024 ${STUB} OUTPUT_FILE ${WORK}/cut.exe)
set(refusals
  "arm.exe|a program for machine 0x01c4: a stub is i386 or AMD64"
  "cut.exe|damaged resources"
  "damaged.bin|not a Windows program"
  "a.exe|carries a payload already: build from the stub, ArbolixSetupStub.exe"
  "app.exe|not the setup's stub: it has no payload slot \\(not the setup's dialogs\\)")
file(COPY_FILE ${ARBOLIX_EXE} ${WORK}/app.exe)
foreach(row ${refusals})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 stub)
  list(GET fields 1 message)
  run(build_${stub} 1 "packer: [^\n]*${stub}: ${message}\n$"
      build --stub ${WORK}/${stub} --archive ${WORK}/one.bin --output ${WORK}/refused.exe)
endforeach()
foreach(archive damaged.bin a.exe)
  run(build_archive_${archive} 1 "${archive}: not an Arbolix archive or setup\n$"
      build --stub ${STUB} --archive ${WORK}/${archive} --output ${WORK}/refused.exe)
endforeach()
run(build_neither 2 "build needs --stub, --output and one of --manifest and --archive"
    build --stub ${STUB} --output ${WORK}/refused.exe)
if(EXISTS ${WORK}/refused.exe)
  set(failures "${failures}\na refused build left a setup behind")
endif()

# extract and verify, on the build host: the payload written read-only with its times, then
# compared whole, with a file changed, a file missing and a file made writable
run(extract 0 "mfc42\\.dll: skipped, a system entry without data\n.*\n86 files written, 2 system entries without data skipped, 0 failed\n$"
    extract ${WORK}/a.exe ${WORK}/tree)
if(NOT EXISTS ${WORK}/tree/Arbolix.exe)
  file(WRITE ${WORK}/tree/Arbolix.exe "")
endif()
file(SHA256 ${WORK}/tree/Arbolix.exe extracted_app)
file(SHA256 ${ARBOLIX_EXE} built_app)
if(NOT extracted_app STREQUAL built_app)
  set(failures "${failures}\nthe extracted Arbolix.exe is not the built one")
endif()
execute_process(COMMAND stat -c "%A %y" ${WORK}/tree/Help/index.html OUTPUT_VARIABLE facts)
if(NOT facts MATCHES "^-r--r--r-- 2026-11-16 09:00:00.000000000 \\+0000")
  set(failures "${failures}\nan extracted file is not read-only with its time: ${facts}")
endif()
run(verify_whole 0 "mfc42\\.dll: skipped, a system entry.*\n88 entries: 86 intact, 0 missing or different, 2 skipped"
    verify ${WORK}/a.exe ${WORK}/tree)
file(MAKE_DIRECTORY ${WORK}/tree/Help)
file(WRITE ${WORK}/tree/Help/index.html "changed")
file(REMOVE ${WORK}/tree/Uninstall.exe)
file(CHMOD ${WORK}/tree/Help/index.html ${WORK}/tree/Arbolix.exe
     PERMISSIONS OWNER_READ OWNER_WRITE)
run(verify_broken 1 "Arbolix\\.exe: not read-only\nUninstall\\.exe: missing\n.*Help\\\\index\\.html: size 7, the payload's [0-9]+, not read-only, last-write time [^\n]*\n.*88 entries: 83 intact, 3 missing or different, 2 skipped"
    verify ${WORK}/one.bin ${WORK}/tree)
run(extract_usage 2 "extract needs an archive or setup and a folder" extract ${WORK}/a.exe)
# a folder that is not there is named, not taken for every file missing
run(verify_no_folder 1 "^packer: [^\n]*/nowhere: no such folder\n$" verify ${WORK}/a.exe ${WORK}/nowhere)
run(verify_file_as_folder 1 "^packer: [^\n]*/one\\.bin: a file, not a folder\n$"
    verify ${WORK}/a.exe ${WORK}/one.bin)
run(version 0 "^packer 1\\.60 \\(Arbolix 1\\.60\\)\n$" --version)

# a setup damaged after it was built (one byte in a compressed block, in a stored block, in the
# text of its DOS header, in its code, in the tag of its setup check): list, extract and verify
# compare the whole file with its check first, say so,
# exit 1 and write nothing; a bare archive has no check, and verify names the entry whose own
# data is damaged rather than calling the installed file different
run(build_small 0 "^$" build --stub ${STUB} --archive ${WORK}/zlib.bin --output ${WORK}/small.exe)
run(extract_small_setup 0 "^5 files written, 0 system entries without data skipped, 0 failed\n$"
    extract ${WORK}/small.exe ${WORK}/small_tree)
string(REGEX MATCH "index ([0-9]+) bytes stored" index_line "${list_zlib_output}")
math(EXPR data_start "(8 + ${CMAKE_MATCH_1} + 3) / 4 * 4")
block_of("${list_zlib_output}" page.html page_block)
block_of("${list_zlib_output}" bullet.gif bullet_block)
string(REPLACE " " ";" page_fields "${page_block}")
string(REPLACE " " ";" bullet_fields "${bullet_block}")
list(GET page_fields 0 page_stored)
list(GET bullet_fields 0 bullet_stored)
math(EXPR in_page "${data_start} + ${page_stored} / 2")
math(EXPR in_bullet "(${data_start} + ${page_stored} + 3) / 4 * 4 + ${bullet_stored} / 2")
# where the archive and the check's tag lie in the setup
file(READ ${WORK}/small.exe setup_hex HEX)
file(READ ${WORK}/zlib.bin archive_head HEX LIMIT 64)
string(FIND "${setup_hex}" "${archive_head}" archive_at)
# the setup check's tag, SETUP_CHECK_TAG of archive/archive.h
string(HEX "CRCF" tag_hex)
# the stub's code holds the tag too; the check's resource comes after it
string(FIND "${setup_hex}" "${tag_hex}" tag_at REVERSE)
math(EXPR archive_at "${archive_at} / 2")
math(EXPR tag_at "${tag_at} / 2")
# flip(FROM TO OFFSET): TO is FROM with the byte at OFFSET inverted
function(flip from to offset)
  file(COPY_FILE ${from} ${to})
  file(READ ${from} byte OFFSET ${offset} LIMIT 1 HEX)
  math(EXPR flipped "0x${byte} ^ 0xFF" OUTPUT_FORMAT DECIMAL)
  math(EXPR octal_high "${flipped} / 64")
  math(EXPR octal_mid "${flipped} / 8 % 8")
  math(EXPR octal_low "${flipped} % 8")
  execute_process(COMMAND sh -c "printf '\\${octal_high}${octal_mid}${octal_low}' | dd of=${to} bs=1 seek=${offset} conv=notrunc status=none")
endfunction()
math(EXPR offset "${archive_at} + ${in_page}")
flip(${WORK}/small.exe ${WORK}/small_zlib.exe ${offset})
math(EXPR offset "${archive_at} + ${in_bullet}")
flip(${WORK}/small.exe ${WORK}/small_stored.exe ${offset})
flip(${WORK}/small.exe ${WORK}/small_tag.exe ${tag_at})
flip(${WORK}/small.exe ${WORK}/small_dos.exe 100)
flip(${WORK}/small.exe ${WORK}/small_code.exe 2000)
flip(${WORK}/zlib.bin ${WORK}/bare_zlib.bin ${in_page})
set(payload_damaged "the setup is damaged \\(checksum 0x[0-9a-f]+, expected 0x[0-9a-f]+\\)\n$")
set(check_damaged "the setup's check is damaged \\(12 bytes, expected 12 beginning with \"CRCF\"\\)\n$")
foreach(row "small_zlib|${payload_damaged}" "small_stored|${payload_damaged}"
            "small_dos|${payload_damaged}" "small_code|${payload_damaged}"
            "small_tag|${check_damaged}")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 setup)
  list(GET fields 1 message)
  run(list_${setup} 1 "^packer: [^\n]*${setup}\\.exe: ${message}" list ${WORK}/${setup}.exe)
  run(extract_${setup} 1 "^packer: [^\n]*${setup}\\.exe: ${message}"
      extract ${WORK}/${setup}.exe ${WORK}/${setup}_tree)
  if(EXISTS ${WORK}/${setup}_tree)
    set(failures "${failures}\nextract of ${setup}.exe wrote ${WORK}/${setup}_tree")
  endif()
  run(verify_${setup} 1 "^packer: [^\n]*${setup}\\.exe: ${message}"
      verify ${WORK}/${setup}.exe ${WORK}/small_tree)
endforeach()
run(verify_bare_zlib 1 "^page\\.html: the payload's data of this entry is damaged \\(it does not expand to its size\\)\n5 entries: 4 intact, 1 missing or different, 0 skipped"
    verify ${WORK}/bare_zlib.bin ${WORK}/small_tree)
if(verify_bare_zlib_output MATCHES "different content")
  set(failures "${failures}\nverify blames the install for the payload's damage: ${verify_bare_zlib_output}")
endif()
run(list_bare_zlib 0 "\n5 entries;" list ${WORK}/bare_zlib.bin)

# names: UTF-8 in the manifest, code page 1252 in the archive (0xFC is "ⁿ" in code
# page 437), UTF-8 again on extract; a name without a form in the code page is refused
file(WRITE ${WORK}/names/Prüfung.html "<p>ok</p>")
file(WRITE ${WORK}/names.manifest "# names\nlogged | Prüfung.html | names/Prüfung.html\n")
run(pack_names 0 "^packer: warning: [^\n]*Arbolix\\.exe.*Uninstall\\.exe"
    pack --manifest ${WORK}/names.manifest --output ${WORK}/names.bin)
run(list_names 0 " Prüfung\\.html\n" list ${WORK}/names.bin)
run(list_names_437 0 " Prⁿfung\\.html\n" list --codepage 437 ${WORK}/names.bin)
run(extract_names 0 "1 files written" extract ${WORK}/names.bin ${WORK}/names_out)
if(NOT EXISTS "${WORK}/names_out/Prüfung.html")
  set(failures "${failures}\nextract did not write the name in UTF-8")
endif()
file(WRITE ${WORK}/cjk.manifest "logged | a.txt | -\nlogged | 文書.txt | -\n")
run(pack_cjk 1 "cjk\\.manifest, line 2: entry \"文書\\.txt\": the name has a character without a form in code page 1252\n$"
    pack --manifest ${WORK}/cjk.manifest --output ${WORK}/cjk.bin)
run(pack_cjk_932 0 "^packer: warning: [^\n]*Arbolix\\.exe.*Uninstall\\.exe" pack --codepage 932 --manifest ${WORK}/cjk.manifest --output ${WORK}/cjk.bin)
run(codepage_word 2 "--codepage needs a code page number from 1 to 65535, not latin"
    pack --codepage latin --manifest ${WORK}/cjk.manifest --output ${WORK}/bad.bin)
include(${CMAKE_CURRENT_LIST_DIR}/name_commands.cmake)

# extract writes what the setup installs, and only inside its target: an empty source and
# a "-" source (none.txt) become empty files; verify then finds the folder whole
run(extract_small 0 "^5 files written, 0 system entries without data skipped, 0 failed\n$"
    extract ${WORK}/zlib.bin ${WORK}/small_out)
foreach(empty empty.txt none.txt)
  if(NOT EXISTS ${WORK}/small_out/${empty})
    set(failures "${failures}\nextract did not write the entry without data ${empty}")
  else()
    file(SIZE ${WORK}/small_out/${empty} empty_size)
    if(NOT empty_size EQUAL 0)
      set(failures "${failures}\n${empty} is ${empty_size} bytes, not empty")
    endif()
  endif()
endforeach()
run(verify_small 0 "^5 entries: 5 intact, 0 missing or different, 0 skipped"
    verify ${WORK}/zlib.bin ${WORK}/small_out)
# files there already: the first is named and nothing is written (tiny.txt, made writable
# and changed, keeps its bytes); --overwrite replaces them, read-only ones too
file(CHMOD ${WORK}/small_out/tiny.txt PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE ${WORK}/small_out/tiny.txt "mine")
run(extract_again 1 "^packer: [^\n]*small_out/page\\.html: exists; nothing written \\(--overwrite replaces files\\)\n$"
    extract ${WORK}/zlib.bin ${WORK}/small_out)
file(READ ${WORK}/small_out/tiny.txt kept)
if(NOT kept STREQUAL "mine")
  set(failures "${failures}\na refused extract changed tiny.txt: ${kept}")
endif()
run(extract_overwrite 0 "^5 files written" extract --overwrite ${WORK}/zlib.bin ${WORK}/small_out)
run(verify_overwritten 0 "^5 entries: 5 intact" verify ${WORK}/zlib.bin ${WORK}/small_out)
# a target that is a file: one error
run(extract_into_file 1 "^packer: [^\n]*small\\.manifest: a file, not a folder; nothing written\n$"
    extract ${WORK}/zlib.bin ${WORK}/small.manifest)
# links inside the target, to a folder on the way and at a file's own place (with
# --overwrite too): refused by name, nothing written there or outside
file(MAKE_DIRECTORY ${WORK}/linked ${WORK}/outside)
file(WRITE ${WORK}/victim.txt "victim")
file(CREATE_LINK ${WORK}/outside ${WORK}/linked/Help SYMBOLIC)
run(extract_link_folder 1 "^packer: [^\n]*linked/Help: a link; nothing is written through one\n$"
    extract ${WORK}/a.exe ${WORK}/linked)
file(MAKE_DIRECTORY ${WORK}/linked_file)
file(CREATE_LINK ${WORK}/victim.txt ${WORK}/linked_file/tiny.txt SYMBOLIC)
run(extract_link_file 1 "^packer: [^\n]*linked_file/tiny\\.txt: a link; nothing is written through one\n$"
    extract --overwrite ${WORK}/zlib.bin ${WORK}/linked_file)
file(GLOB outside_files ${WORK}/outside/* ${WORK}/linked/* ${WORK}/linked_file/*)
file(READ ${WORK}/victim.txt victim)
if(NOT outside_files STREQUAL "${WORK}/linked/Help;${WORK}/linked_file/tiny.txt" OR
   NOT victim STREQUAL "victim")
  set(failures "${failures}\nan extract refused for a link wrote: ${outside_files}, victim: ${victim}")
endif()

# help: each command's usage alone (exit 0), from CMD --help and help CMD alike; all of it
# from help and --help, within 80 columns, ending with the exit codes
foreach(command pack build list extract verify)
  run(help_${command} 0 "^packer ${command} .*\n  [A-Z]" ${command} --help)
  run(help_of_${command} 0 "^packer ${command} " help ${command})
  if(NOT help_${command}_output STREQUAL help_of_${command}_output)
    set(failures "${failures}\n${command} --help and help ${command} differ")
  endif()
  foreach(other pack build list extract verify)
    if(NOT other STREQUAL command AND help_${command}_output MATCHES "(^|\n)packer ${other} ")
      set(failures "${failures}\n${command} --help shows ${other} too")
    endif()
  endforeach()
endforeach()
run(help_all 0 "^Usage: packer COMMAND .*\npacker extract .*--overwrite.*A name is a relative path.*Arbolix\\.exe\" once with \"/install\".*\nExit codes: 0 done; 1 an error, or for verify a difference; 2 a wrong command\nline\\. The commands, the manifest and a walkthrough: docs/packer\\.md\\.\n$"
    help)
if(NOT help_all_output STREQUAL help_output)
  set(failures "${failures}\npacker help and packer --help differ")
endif()
string(REPLACE "\n" ";" help_lines "${help_all_output}")
foreach(line IN LISTS help_lines)
  string(LENGTH "${line}" columns)
  if(columns GREATER 80)
    set(failures "${failures}\na line of the help has ${columns} columns: ${line}")
  endif()
endforeach()
set(wrong_lines
  "frob|^packer: unknown command frob\n\nUsage: packer COMMAND"
  "help,frob|^packer: unknown command frob\n\nUsage: packer COMMAND"
  "list,--frob,x.bin|^packer: unknown option --frob\n\npacker list "
  "extract,--system,x,a.exe,dir|^packer: unknown option --system\n\npacker extract "
  "pack,--manifest|^packer: --manifest needs a value\n\npacker pack ")
set(wrong 0)
foreach(row IN LISTS wrong_lines)
  string(REPLACE "|" ";" fields "${row}")
  list(POP_BACK fields expected)
  string(REPLACE "," ";" fields "${fields}")
  math(EXPR wrong "${wrong} + 1")
  run(wrong_line_${wrong} 2 "${expected}" ${fields})
endforeach()
# only a program missing at the top is warned of: one in a folder is not the one
file(WRITE ${WORK}/one_program.manifest
  "logged | arbolix.EXE | small/tiny.txt\nlogged | Help\\Uninstall.exe | small/tiny.txt\n")
run(pack_one_program 0 "^packer: warning: [^\n]*one_program\\.manifest has no Uninstall\\.exe at the top of the install folder; the setup registers it as the uninstall command\n$"
    pack --manifest ${WORK}/one_program.manifest --output ${WORK}/one_program.bin)

report("packer commands")
