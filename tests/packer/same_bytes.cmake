# The archive that packer.exe wrote holds the host packer's bytes. Where packer.exe was not
# started (a machine that cannot run 32-bit programs, scripts/lib/wine.sh) there is none, and
# the test is skipped saying why.
# cmake -DFIRST=windows_payload.bin -DSECOND=one.bin -P same_bytes.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS ${FIRST} AND NOT "$ENV{WINE_NO_32BIT}" STREQUAL "")
  message("packer.exe not run: $ENV{WINE_NO_32BIT}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST} ${SECOND} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FIRST} and ${SECOND} are not the same bytes")
endif()
