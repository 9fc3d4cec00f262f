# The inflater of the shipped setup: zlib's own sources, built for size. Debian's static
# libz.a is compiled for speed and without function sections, so a call of inflate keeps
# all of it with its gzip support (about 30 KB). Debian's binutils-source package
# carries the zlib sources that binutils bundles; built from them with -Os, function sections
# and NO_GZIP (the payload holds zlib streams only), the same inflate takes about 9 KB.
# The stub's size budget depends on it, so missing sources stop the configuration rather than
# fall back to libz.a; -DSETUP_LEAN_ZLIB=OFF links libz.a on purpose.
option(SETUP_LEAN_ZLIB "Build the setup's inflater from the zlib sources of binutils-source" ON)
if(NOT SETUP_LEAN_ZLIB)
  message(STATUS "Setup inflater: libz.a (SETUP_LEAN_ZLIB is OFF)")
  return()
endif()
set(ZLIB_SWITCH_OFF "or configure with -DSETUP_LEAN_ZLIB=OFF to link Debian's libz.a instead \
(the setup's stub then grows far over its budget of 45,056 bytes)")
file(GLOB ZLIB_SOURCE_TARBALLS /usr/src/binutils/binutils-*.tar.xz)
if(NOT ZLIB_SOURCE_TARBALLS)
  message(FATAL_ERROR "SETUP_LEAN_ZLIB: the setup's inflater is built from the zlib sources in \
/usr/src/binutils/binutils-*.tar.xz, and there is none. Install the package binutils-source \
(bash scripts/deps.sh does), ${ZLIB_SWITCH_OFF}.")
endif()
list(GET ZLIB_SOURCE_TARBALLS 0 ZLIB_SOURCE_TARBALL)

set(ZLIB_LEAN_SOURCES adler32.c inffast.c inflate.c inftrees.c zutil.c)
set(ZLIB_SOURCE_DIR ${CMAKE_BINARY_DIR}/zlib-source)
if(NOT EXISTS ${ZLIB_SOURCE_DIR}/inflate.c)
  file(MAKE_DIRECTORY ${ZLIB_SOURCE_DIR})
  execute_process(
    COMMAND tar -xJf ${ZLIB_SOURCE_TARBALL} -C ${ZLIB_SOURCE_DIR} --strip-components=2
            --wildcards --exclude=*/contrib/* --exclude=*/examples/* --exclude=*/test/*
            */zlib/*.c */zlib/*.h
    RESULT_VARIABLE ZLIB_UNPACKED ERROR_VARIABLE ZLIB_UNPACK_ERRORS)
  if(NOT ZLIB_UNPACKED EQUAL 0 OR NOT EXISTS ${ZLIB_SOURCE_DIR}/inflate.c)
    file(REMOVE_RECURSE ${ZLIB_SOURCE_DIR})
    string(STRIP "${ZLIB_UNPACK_ERRORS}" ZLIB_UNPACK_ERRORS)
    string(REPLACE "\n" " " ZLIB_UNPACK_ERRORS "${ZLIB_UNPACK_ERRORS}")
    message(FATAL_ERROR "SETUP_LEAN_ZLIB: could not unpack the zlib sources from \
${ZLIB_SOURCE_TARBALL} (tar: ${ZLIB_UNPACK_ERRORS}). tar needs xz for it: \
install the package xz-utils (bash scripts/deps.sh does), ${ZLIB_SWITCH_OFF}.")
  endif()
endif()
file(STRINGS ${ZLIB_SOURCE_DIR}/zlib.h ZLIB_VERSION_LINE REGEX "#define ZLIB_VERSION ")
message(STATUS "Setup inflater: zlib from ${ZLIB_SOURCE_TARBALL}: ${ZLIB_VERSION_LINE}")

list(TRANSFORM ZLIB_LEAN_SOURCES PREPEND ${ZLIB_SOURCE_DIR}/)
add_library(setup_zlib STATIC ${ZLIB_LEAN_SOURCES})
target_include_directories(setup_zlib PUBLIC ${ZLIB_SOURCE_DIR})
# BUILDFIXED: the fixed Huffman tables are built on the first fixed block instead of standing
# as 2 KB of constants in the file (the setup inflates on one thread only, as BUILDFIXED needs)
target_compile_definitions(setup_zlib PRIVATE NO_GZIP BUILDFIXED)
target_compile_options(setup_zlib PRIVATE
  -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -w)
# with data sections mingw's compiler puts zero-filled statics into .data$ sections, which the
# linker writes out as zero bytes; without them the built tables take no room in the file
set_source_files_properties(${ZLIB_SOURCE_DIR}/inflate.c PROPERTIES COMPILE_OPTIONS -fno-data-sections)
