# Runs xpscopy and xpscopy -i on one package: each must end within 60 seconds
# with exit code 0 or 1 and without any sanitizer report; then the copies are
# checked against the source with Python's zipfile when Python is there.
# Arguments: -DTOOL=<xpscopy> -DPACKAGE=<file.xps> -DOUTPUT=<folder>
#            -DPYTHON=<python3 or empty> -DCHECKER=<CheckXpsCopy.py>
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
  # After a failure the copy must still be an empty or a whole ZIP file; only
  # a copy that succeeded is compared with its source.
  if(EXISTS "${copy}")
    if(NOT result STREQUAL "0")
      list(APPEND copies --zip-only)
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
  if(NOT copy STREQUAL "--zip-only")
    file(REMOVE "${copy}")
  endif()
endforeach()
