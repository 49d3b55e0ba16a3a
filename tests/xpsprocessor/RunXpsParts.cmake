# Runs xpsparts --deep on one package: it must end within 60 seconds with exit
# code 0 or 1 and without any sanitizer report.
# Arguments: -DTOOL=<xpsparts> -DPACKAGE=<file.xps>
execute_process(COMMAND "${TOOL}" --deep "${PACKAGE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT (result STREQUAL "0" OR result STREQUAL "1"))
  message(FATAL_ERROR "xpsparts --deep ${PACKAGE}: ${result}\n${output}\n${errors}")
endif()
if(errors MATCHES "Sanitizer|runtime error")
  message(FATAL_ERROR "xpsparts --deep ${PACKAGE}: sanitizer report\n${errors}")
endif()
message(STATUS "exit ${result}\n${output}")
