# Fails when a text marked for translation in pngchunk-cli's sources (every
# .cpp under cli/ as it is now) has no translation in one of the catalogues.
# Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -DXGETTEXT=... -DMSGCMP=... -P.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/cli/*.cpp)
file(GLOB catalogues ${SOURCE_DIR}/po/*.po)
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1,2
          -o ${WORK_DIR}/marked.pot ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
  message(FATAL_ERROR "xgettext could not read the sources")
endif()
if(NOT catalogues)
  message(FATAL_ERROR "no catalogue in po/")
endif()
foreach(catalogue IN LISTS catalogues)
  execute_process(COMMAND ${MSGCMP} ${catalogue} ${WORK_DIR}/marked.pot RESULT_VARIABLE compared)
  if(NOT compared EQUAL 0)
    message(FATAL_ERROR "${catalogue} lacks translations of texts in the sources (see above)")
  endif()
  message(STATUS "${catalogue}: every marked text is translated")
endforeach()
