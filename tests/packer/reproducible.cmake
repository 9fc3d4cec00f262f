# packer.exe built a second time, from the same sources in a tree of its own (another path,
# another time), has the same SHA-256 as the build's own: nothing of the build's time or
# place is in the program.
# cmake -DSOURCE=... -DTOOLCHAIN=... -DWORK=... -DFIRST=packer.exe -P reproducible.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
          -DARBOLIX_TESTS=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${WORK} failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target packer -j4
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building packer.exe in ${WORK} failed:\n${output}")
endif()
file(SHA256 ${FIRST} first)
file(SHA256 ${WORK}/tools/packer/packer.exe second)
message("${FIRST}: ${first}\n${WORK}/tools/packer/packer.exe: ${second}")
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of packer.exe differ")
endif()
file(REMOVE_RECURSE ${WORK})
