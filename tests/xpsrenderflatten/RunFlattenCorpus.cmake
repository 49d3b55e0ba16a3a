# Runs `xpsrender -T -p all -r 48 -o OUT/page.png PACKAGE` and passes when it
# exits 0 or 1: broken packages and pages (flattening included) fail on their
# own, while a crash, a sanitizer report (exit 86 or 87) or bad arguments (2)
# fail the test. The pages written are removed again.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${TOOL}" -T -p all -r 48 -o "${OUT}/page.png" "${PACKAGE}" RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${OUT}")
message("${out}${err}")
if(NOT result STREQUAL "0" AND NOT result STREQUAL "1")
  message(FATAL_ERROR "xpsrender -T exited with ${result}")
endif()
