# The inflater of the shipped setup: zlib's own sources, built for size. Debian's static
# libz.a is compiled for speed and without function sections, so a call of inflate keeps
# all of it with its gzip support (about 30 KB). Debian's binutils-source package
# carries the zlib sources that binutils bundles; built from them with -Os, function sections
# and NO_GZIP (the payload holds zlib streams only), the same inflate takes about 9 KB.
# Without that package the setup links libz.a as everything else does.
option(SETUP_LEAN_ZLIB "Build the setup's inflater from zlib's sources when they are there" ON)
if(SETUP_LEAN_ZLIB)
  file(GLOB ZLIB_SOURCE_TARBALLS /usr/src/binutils/binutils-*.tar.xz)
endif()
if(NOT ZLIB_SOURCE_TARBALLS)
  message(STATUS "Setup inflater: libz.a (install binutils-source for the smaller build)")
  return()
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
    RESULT_VARIABLE ZLIB_UNPACKED)
  if(NOT ZLIB_UNPACKED EQUAL 0 OR NOT EXISTS ${ZLIB_SOURCE_DIR}/inflate.c)
    message(STATUS "Setup inflater: libz.a (no zlib sources in ${ZLIB_SOURCE_TARBALL})")
    return()
  endif()
endif()
file(STRINGS ${ZLIB_SOURCE_DIR}/zlib.h ZLIB_VERSION_LINE REGEX "#define ZLIB_VERSION ")
message(STATUS "Setup inflater: zlib from ${ZLIB_SOURCE_TARBALL}: ${ZLIB_VERSION_LINE}")

list(TRANSFORM ZLIB_LEAN_SOURCES PREPEND ${ZLIB_SOURCE_DIR}/)
add_library(setup_zlib STATIC ${ZLIB_LEAN_SOURCES})
target_include_directories(setup_zlib PUBLIC ${ZLIB_SOURCE_DIR})
target_compile_definitions(setup_zlib PRIVATE NO_GZIP)
target_compile_options(setup_zlib PRIVATE
  -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -w)
