# Prints the size of the payload resource, a figure to watch: cmake -DARCHIVE=FILE -P size.cmake
file(SIZE ${ARCHIVE} size)
message(STATUS "Payload resource ARBO: ${size} bytes (${ARCHIVE})")
