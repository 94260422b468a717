# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package on Linux, a zip of the .exe files on Windows.
# Included at the end of the top CMakeLists.txt, once every target exists.
include(GNUInstallDirs)

set(PNGCHUNK_PROGRAMS pngchunk pngchunk-cli)

if(WIN32)
  # The zip is unpacked and run where it lands: the programs and the two
  # documents side by side, nothing to install.
  install(TARGETS ${PNGCHUNK_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  # The web page, opened from web/index.html where the zip is unpacked.
  if(PNGCHUNK_WEB_PAGE)
    install(DIRECTORY ${PNGCHUNK_WEB_PAGE}/ DESTINATION web)
  endif()
else()
  install(TARGETS ${PNGCHUNK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Manual pages: the version is filled in at configure time, then each page
  # is compressed the way Debian ships them (man reads both forms).
  find_program(PNGCHUNK_GZIP gzip REQUIRED)
  set(man_outputs)
  foreach(program IN LISTS PNGCHUNK_PROGRAMS)
    foreach(lang IN ITEMS en ja)
      if(lang STREQUAL en)
        set(source ${PROJECT_SOURCE_DIR}/man/${program}.1.in)
        set(folder ${CMAKE_BINARY_DIR}/man/man1)
        set(destination ${CMAKE_INSTALL_MANDIR}/man1)
      else()
        set(source ${PROJECT_SOURCE_DIR}/man/ja/${program}.1.in)
        set(folder ${CMAKE_BINARY_DIR}/man/ja/man1)
        set(destination ${CMAKE_INSTALL_MANDIR}/ja/man1)
      endif()
      configure_file(${source} ${folder}/${program}.1 @ONLY)
      # -n: no name or time stamp in the header, so the package is reproducible.
      add_custom_command(OUTPUT ${folder}/${program}.1.gz
        COMMAND ${PNGCHUNK_GZIP} -9nkf ${folder}/${program}.1
        DEPENDS ${folder}/${program}.1 VERBATIM)
      list(APPEND man_outputs ${folder}/${program}.1.gz)
      install(FILES ${folder}/${program}.1.gz DESTINATION ${destination})
    endforeach()
  endforeach()
  add_custom_target(pngchunk_man ALL DEPENDS ${man_outputs})

  # The web page, for any web server to serve or a browser to open.
  if(PNGCHUNK_WEB_PAGE)
    install(DIRECTORY ${PNGCHUNK_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pngchunk/web)
  endif()

  install(FILES completion/pngchunk-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pngchunk-cli)

  # What Debian asks of every package's documentation folder: a copyright
  # file and a compressed changelog, both of the project's own.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${PNGCHUNK_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
  add_custom_target(pngchunk_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Packages. The version is the project's, set once in project().
set(CPACK_PACKAGE_NAME pngchunk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "pngchunk")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, insert, extract, check and strip the chunks of PNG files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pngchunk-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(PNGCHUNK_MAINTAINER "pngchunk maintainers <maintainers@users.noreply.c-seed-56a6db05.example>"
      CACHE STRING "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PNGCHUNK_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_PACKAGE_DESCRIPTION
"pngchunk lists the chunks of a PNG file and then, in a short console
dialogue, either inserts the whole contents of any file as a new chunk
before IEND or extracts the data field of one chunk to a file. Outputs are
written whole or not at all. Its texts are Japanese.

pngchunk-cli works on the chunks from the command line, for scripts and CI,
streaming files of any size in little memory: list (also as JSON Lines),
extract, insert where the standard places each type, and remove chunks;
check whether files are valid PNG (APNG included); read and edit text
metadata (tEXt, zTXt, iTXt); strip private data while keeping colour and
animation. It speaks English, and Japanese where the user's language is
Japanese.

The same core, compiled to WebAssembly, runs in a web page installed in
/usr/share/pngchunk/web: it lists, checks and reads PNG files in the
browser, without sending them anywhere.")
endif()
include(CPack)
