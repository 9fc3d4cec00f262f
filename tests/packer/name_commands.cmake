# What the host packer and packer.exe must answer alike (included by host_commands.cmake and
# windows_commands.cmake, with run() and WORK set): names in the code page as the setup reads
# them, and hostile archives, each refused with one line.

# a code page that moves ASCII's bytes (EBCDIC) is refused before anything is read
foreach(command pack list)
  if(command STREQUAL pack)
    set(args pack --codepage 500 --manifest ${WORK}/cjk.manifest --output ${WORK}/ebcdic.bin)
  else()
    set(args list --codepage 500 ${WORK}/cjk.bin)
  endif()
  run(codepage_500_${command} 2 "^packer: --codepage 500: code page 500 does not keep ASCII's bytes" ${args})
endforeach()
if(EXISTS ${WORK}/ebcdic.bin)
  set(failures "${failures}\na refused code page left an archive behind")
endif()

# in code page 932 "表" is 0x95 0x5C, a backslash to the setup; "文書" packs
file(WRITE ${WORK}/split.manifest "logged | 文書.txt | -\nlogged | Help\\表.txt | -\n")
run(pack_split_932 1 "split\\.manifest, line 2: entry \"Help\\\\表\\.txt\": the name has the character \"表\", whose form in code page 932 holds a byte below 0x80"
    pack --codepage 932 --manifest ${WORK}/split.manifest --output ${WORK}/split.bin)

# the same name in another case, as Windows folds it, and a superscript device
file(WRITE ${WORK}/twice.manifest "logged | Été.html | -\nlogged | été.html | -\n")
run(pack_twice 1 "twice\\.manifest, line 2: entry \"été\\.html\": line 1 already has this name"
    pack --manifest ${WORK}/twice.manifest --output ${WORK}/twice.bin)
file(WRITE ${WORK}/device.manifest "logged | a.txt | -\nlogged | Help\\lpt³.html | -\n")
run(pack_device 1 "device\\.manifest, line 2: entry \"Help\\\\lpt³\\.html\": the segment \"lpt³\\.html\" is a device name of Windows"
    pack --manifest ${WORK}/device.manifest --output ${WORK}/device.bin)

# an index that claims a 1000-fold expansion of 4 MiB: refused by its claim alone
file(REMOVE ${WORK}/claims.bin)
execute_process(COMMAND sh -c "printf '\\000\\000\\100\\000\\000\\000\\000\\372' >claims.bin && truncate -s 4194312 claims.bin"
                WORKING_DIRECTORY ${WORK})
run(list_claims 1 "^packer: [^\n]*claims\\.bin: damaged archive: the index claims 4194304000 bytes, over the 8388608 that an index may have\n$"
    list ${WORK}/claims.bin)
