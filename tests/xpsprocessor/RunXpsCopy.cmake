# Runs xpscopy and xpscopy -i on one package: each must end within 60 seconds
# with exit code 0 or 1 and without any sanitizer report; after 1 (one line on
# the error stream) no copy may be left, after 0 the copy must be whole: a ZIP
# file the package reader lists as it lists the source, with the source's
# parts byte for byte (checked with Python's zipfile when Python is there).
# Arguments: -DTOOL=<xpscopy> -DLISTER=<xpsparts> -DPACKAGE=<file.xps>
#            -DOUTPUT=<folder> -DPYTHON=<python3 or empty> -DCHECKER=<CheckXpsCopy.py>
file(MAKE_DIRECTORY "${OUTPUT}")
get_filename_component(stem "${PACKAGE}" NAME_WE)
set(copies)
foreach(mode deferred interleaved)
  set(copy "${OUTPUT}/${stem}.${mode}.xps")
  file(REMOVE "${copy}")
  if(mode STREQUAL "interleaved")
    set(flags -i)
  else()
    set(flags)
  endif()
  execute_process(COMMAND "${TOOL}" ${flags} "${PACKAGE}" "${copy}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT (result STREQUAL "0" OR result STREQUAL "1"))
    message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: ${result}\n${output}\n${errors}")
  endif()
  if(errors MATCHES "Sanitizer|runtime error")
    message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: sanitizer report\n${errors}")
  endif()
  message(STATUS "xpscopy ${flags}: exit ${result} ${errors}")
  if(NOT result STREQUAL "0")
    # A failure is told in one line and leaves nothing at the output.
    if(EXISTS "${copy}")
      message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: exit ${result}, yet ${copy} was left")
    endif()
    # Not counting the sanitizer's own warnings ("==pid==WARNING: ...").
    string(REGEX REPLACE "==[0-9]+==WARNING:[^\n]*\n" "" message "${errors}")
    string(REGEX MATCHALL "\n" lines "${message}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: exit ${result} without a one-line message:\n${errors}")
    endif()
  else()
    # Done: a copy that the package reader lists as it lists the source.
    if(NOT EXISTS "${copy}")
      message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: exit 0 without a copy")
    endif()
    file(SIZE "${copy}" size)
    if(size EQUAL 0)
      message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: exit 0 with an empty copy")
    endif()
    if(NOT source_listing)
      execute_process(COMMAND "${LISTER}" "${PACKAGE}" RESULT_VARIABLE source_listed
                      OUTPUT_VARIABLE source_listing ERROR_QUIET TIMEOUT 60)
    endif()
    execute_process(COMMAND "${LISTER}" "${copy}" RESULT_VARIABLE copy_listed
                    OUTPUT_VARIABLE copy_listing ERROR_QUIET TIMEOUT 60)
    if(NOT copy_listed STREQUAL "0" OR NOT copy_listing STREQUAL source_listing)
      message(FATAL_ERROR "xpscopy ${flags} ${PACKAGE}: the copy is not whole (xpsparts exit ${copy_listed})\n"
                          "source:\n${source_listing}\ncopy:\n${copy_listing}")
    endif()
    list(APPEND copies "${copy}")
  endif()
endforeach()
if(PYTHON AND copies)
  # -S -E: no site packages or environment, only the standard library, which
  # starts faster.
  execute_process(COMMAND "${PYTHON}" -S -E "${CHECKER}" "${PACKAGE}" ${copies}
                  RESULT_VARIABLE checked OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT checked STREQUAL "0")
    message(FATAL_ERROR "copies of ${PACKAGE}: ${checked}\n${output}\n${errors}")
  endif()
endif()
foreach(copy IN LISTS copies)
  file(REMOVE "${copy}")
endforeach()
