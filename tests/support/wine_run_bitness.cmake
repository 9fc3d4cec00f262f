# scripts/wine-run where 32-bit programs cannot run (WINE_NO_32BIT set): a 32-bit program of
# the i686 build is not started, and wine-run says why and ends with 77 (CTest's skip); a
# program of the x86_64 build runs as anywhere.
# cmake -DWINE_RUN=scripts/wine-run -DPROGRAM=packer.exe -DBITS=4|8 -P wine_run_bitness.cmake
cmake_minimum_required(VERSION 3.20)
set(line "this machine cannot run 32-bit programs (a test's reason): the i686 build is built but not run")
set(ENV{WINE_NO_32BIT} "${line}")
execute_process(COMMAND ${WINE_RUN} ${PROGRAM} --help RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
if(BITS EQUAL 4)
  if(NOT result EQUAL 77 OR NOT output STREQUAL "wine-run: not run: ${line}\n")
    message(FATAL_ERROR "the 32-bit packer.exe: exit ${result}, expected 77 and wine-run's "
      "line; output:\n${output}")
  endif()
elseif(NOT result EQUAL 0 OR NOT output MATCHES "Usage:")
  message(FATAL_ERROR "the 64-bit packer.exe: exit ${result}, expected 0; output:\n${output}")
endif()
message(STATUS "wine-run with WINE_NO_32BIT as expected")
