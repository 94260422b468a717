# pngchunk-cli's texts are English in the source, marked with _(), N_() and
# P_(); po/ holds the template (pngchunk-cli.pot) and one catalogue per
# language (LANG.po). The build checks that the template is the one the
# sources give and that every text has its translation, then compiles the
# catalogues: into locale/ beside the programs (where a build tree's
# pngchunk-cli finds them) and share/locale/ when installed; on Windows the
# Japanese one into the program itself.
find_program(PNGCHUNK_XGETTEXT xgettext REQUIRED)
find_program(PNGCHUNK_MSGFMT msgfmt REQUIRED)
find_program(PNGCHUNK_MSGCMP msgcmp REQUIRED)
find_program(PNGCHUNK_MSGMERGE msgmerge REQUIRED)

set(PNGCHUNK_LANGUAGES ja)
set(PNGCHUNK_MESSAGE_SOURCES ${PNGCHUNK_CLI_SOURCES} cli/main.cpp)
set(po_build ${CMAKE_BINARY_DIR}/po)
set(xgettext_command
    ${PNGCHUNK_XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1,2
    --add-comments=TRANSLATORS: --add-location=file --sort-by-file --package-name=pngchunk-cli
    --package-version=${PROJECT_VERSION} --msgid-bugs-address= ${PNGCHUNK_MESSAGE_SOURCES})

# The template as the sources give it now.
add_custom_command(OUTPUT ${po_build}/pngchunk-cli.pot
  COMMAND ${CMAKE_COMMAND} -E make_directory ${po_build}
  COMMAND ${xgettext_command} -o ${po_build}/pngchunk-cli.pot
  DEPENDS ${PNGCHUNK_MESSAGE_SOURCES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)

# The committed template holds exactly those texts (both ways), and each
# catalogue translates every one of them: a marked text without its
# translation fails the build.
set(checks)
add_custom_command(OUTPUT ${po_build}/template.checked
  COMMAND ${PNGCHUNK_MSGCMP} --use-untranslated ${PROJECT_SOURCE_DIR}/po/pngchunk-cli.pot
          ${po_build}/pngchunk-cli.pot
  COMMAND ${PNGCHUNK_MSGCMP} --use-untranslated ${po_build}/pngchunk-cli.pot
          ${PROJECT_SOURCE_DIR}/po/pngchunk-cli.pot
  COMMAND ${CMAKE_COMMAND} -E touch ${po_build}/template.checked
  DEPENDS ${po_build}/pngchunk-cli.pot ${PROJECT_SOURCE_DIR}/po/pngchunk-cli.pot VERBATIM)
list(APPEND checks ${po_build}/template.checked)

set(catalogues)
foreach(lang IN LISTS PNGCHUNK_LANGUAGES)
  set(po ${PROJECT_SOURCE_DIR}/po/${lang}.po)
  set(mo ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/pngchunk-cli.mo)
  add_custom_command(OUTPUT ${po_build}/${lang}.checked
    COMMAND ${PNGCHUNK_MSGCMP} ${po} ${po_build}/pngchunk-cli.pot
    COMMAND ${CMAKE_COMMAND} -E touch ${po_build}/${lang}.checked
    DEPENDS ${po} ${po_build}/pngchunk-cli.pot VERBATIM)
  list(APPEND checks ${po_build}/${lang}.checked)
  # --check: the header, and the same format directives as the English text.
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${PNGCHUNK_MSGFMT} --check --endianness=little -o ${mo} ${po}
    DEPENDS ${po} VERBATIM)
  list(APPEND catalogues ${mo})
  if(NOT WIN32)
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
  endif()
endforeach()
add_custom_target(pngchunk_catalogues ALL DEPENDS ${checks} ${catalogues})

# Brings po/ up to date after texts changed: the template anew, and each
# catalogue merged with it (new texts then wait there for their translation).
set(update_commands COMMAND ${xgettext_command} -o ${PROJECT_SOURCE_DIR}/po/pngchunk-cli.pot)
foreach(lang IN LISTS PNGCHUNK_LANGUAGES)
  list(APPEND update_commands COMMAND ${PNGCHUNK_MSGMERGE} --quiet --update --backup=off
       ${PROJECT_SOURCE_DIR}/po/${lang}.po ${PROJECT_SOURCE_DIR}/po/pngchunk-cli.pot)
endforeach()
add_custom_target(update-po ${update_commands} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)

# The catalogue library: glibc's gettext on Linux; on Windows the compiled
# Japanese catalogue as part of the program.
if(WIN32)
  set(embedded ${CMAKE_BINARY_DIR}/embedded_catalogue.cpp)
  add_custom_command(OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_BINARY_DIR}/locale/ja/LC_MESSAGES/pngchunk-cli.mo
            -DOUTPUT=${embedded} -P ${PROJECT_SOURCE_DIR}/cmake/embed_catalogue.cmake
    DEPENDS ${CMAKE_BINARY_DIR}/locale/ja/LC_MESSAGES/pngchunk-cli.mo
            ${PROJECT_SOURCE_DIR}/cmake/embed_catalogue.cmake VERBATIM)
  add_library(pngchunk_messages STATIC platform/windows/messages_windows.cpp platform/message_catalogue.cpp
              ${embedded})
else()
  add_library(pngchunk_messages STATIC platform/posix/messages_posix.cpp)
  target_compile_definitions(pngchunk_messages PRIVATE
    PNGCHUNK_LOCALE_DIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
endif()
target_include_directories(pngchunk_messages PUBLIC ${PROJECT_SOURCE_DIR})
pngchunk_warnings(pngchunk_messages)
add_dependencies(pngchunk_messages pngchunk_catalogues)
