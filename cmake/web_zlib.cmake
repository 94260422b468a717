# zlib for the WebAssembly build, which cannot link the system's libz: built
# from the source of Debian's own zlib package, fetched by
# scripts/fetch-zlib-source.sh with apt-get and kept in the build folder,
# so a second configure fetches nothing. Defines ZLIB::ZLIB as
# find_package(ZLIB) does for the other builds.
set(PNGCHUNK_ZLIB_VERSION "1:1.2.13.dfsg-1" CACHE STRING "Debian version of the zlib source package")
set(PNGCHUNK_ZLIB_DOWNLOADS ${CMAKE_BINARY_DIR}/downloads CACHE PATH "Where the zlib source package is kept")
string(REGEX REPLACE "^[0-9]+:" "" zlib_upstream "${PNGCHUNK_ZLIB_VERSION}")
string(REGEX REPLACE "-[^-]*$" "" zlib_upstream "${zlib_upstream}")
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-zlib-source.sh ${PNGCHUNK_ZLIB_DOWNLOADS} ${PNGCHUNK_ZLIB_VERSION}
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "could not fetch the source of Debian's zlib ${PNGCHUNK_ZLIB_VERSION}")
endif()
file(GLOB zlib_tarball ${PNGCHUNK_ZLIB_DOWNLOADS}/zlib_${zlib_upstream}.orig.tar.*)
set(zlib_source ${CMAKE_BINARY_DIR}/zlib-${zlib_upstream})
if(NOT EXISTS ${zlib_source}/zlib.h)
  file(ARCHIVE_EXTRACT INPUT ${zlib_tarball} DESTINATION ${CMAKE_BINARY_DIR}/zlib-extract)
  file(GLOB zlib_extracted ${CMAKE_BINARY_DIR}/zlib-extract/*)
  file(RENAME ${zlib_extracted} ${zlib_source})
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/zlib-extract)
endif()

enable_language(C)
# What inflating and deflating in memory need; no gz* file functions.
add_library(pngchunk_zlib STATIC
  ${zlib_source}/adler32.c ${zlib_source}/crc32.c ${zlib_source}/deflate.c ${zlib_source}/inffast.c
  ${zlib_source}/inflate.c ${zlib_source}/inftrees.c ${zlib_source}/trees.c ${zlib_source}/zutil.c)
target_include_directories(pngchunk_zlib SYSTEM PUBLIC ${zlib_source})
# Not the project's code: its own warnings stay its own.
target_compile_options(pngchunk_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS pngchunk_zlib)
