# Fails unless the committed translation is exactly what lupdate makes of it from today's sources
# (no text missing, none left over) and every text in it is translated.
# Variables: LUPDATE, SOURCE_DIR (the project), TS (the committed .ts), WORK (a scratch folder).
file(GLOB sources "${SOURCE_DIR}/app/*.cpp" "${SOURCE_DIR}/app/*.h")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${TS}" NAME)
set(copy "${WORK}/${name}")
configure_file("${TS}" "${copy}" COPYONLY)
execute_process(
  COMMAND "${LUPDATE}" -silent -I "${SOURCE_DIR}" -locations none -no-obsolete ${sources} -ts "${copy}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${result}")
endif()
file(READ "${TS}" committed)
file(READ "${copy}" updated)
if(NOT committed STREQUAL updated)
  message(FATAL_ERROR "${TS} is not up to date with the sources: build the update_translations "
                      "target, translate what it adds, and commit the file")
endif()
string(FIND "${committed}" "type=\"unfinished\"" unfinished)
if(NOT unfinished EQUAL -1)
  message(FATAL_ERROR "${TS} has texts without a translation")
endif()
