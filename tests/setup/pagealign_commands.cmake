# pagealign's refusals, and a second run that finds nothing left to do, on the build host:
# cmake -DPAGEALIGN=... -DPROGRAM=... -DWORK=... -P pagealign_commands.cmake
# (that a program it aligned differs only in where the section starts is checked under Wine)
cmake_minimum_required(VERSION 3.20)
set(COMMAND_UNDER_TEST ${PAGEALIGN})
include(${CMAKE_CURRENT_LIST_DIR}/../support/commands.cmake)

# unchanged(NAME FILE SHA256): the file still has the bytes it had
function(unchanged name path sum)
  file(SHA256 ${path} now)
  if(NOT now STREQUAL sum)
    set(failures "${failures}\n${name}: ${path} was changed" PARENT_SCOPE)
  endif()
endfunction()

file(COPY_FILE ${PROGRAM} ${WORK}/program.exe)
file(SHA256 ${WORK}/program.exe linked)
file(WRITE ${WORK}/text.exe "MZ, but only a text of some length that is no Windows program at all\n")

run(usage 2 "Usage: pagealign FILE SECTION" ${WORK}/program.exe)
run(missing 1 "cannot be read" ${WORK}/nothing.exe .rsrc)
run(text 1 "not a Windows program" ${WORK}/text.exe .rsrc)
run(section 1 "no section .nosuch" ${WORK}/program.exe .nosuch)
unchanged(section ${WORK}/program.exe ${linked})

run(align 0 "^$" ${WORK}/program.exe .rsrc)
file(SHA256 ${WORK}/program.exe aligned)
run(again 0 "^$" ${WORK}/program.exe .rsrc)
unchanged(again ${WORK}/program.exe ${aligned})
file(GLOB left ${WORK}/*.pagealign)
if(left)
  set(failures "${failures}\ntemporary files left: ${left}")
endif()

report("pagealign commands")