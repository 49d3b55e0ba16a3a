# Adds every direct sub-folder of DIR that has a CMakeLists.txt.
function(korv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Adds DIR itself when it has a CMakeLists.txt, otherwise searches its sub-folders.
function(korv_add_subdirectories_recursive dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}")
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${child}")
      korv_add_subdirectories_recursive("${rel}")
    endif()
  endforeach()
endfunction()

# The compile settings every test program's own sources share: the source
# folder for fixtures, and the test optimisation level when one is set (the
# libraries they test keep the build's).
function(korv_test_compile_settings target)
  target_compile_definitions(${target} PRIVATE KORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(KORV_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${KORV_TEST_OPTIMIZATION})
  endif()
endfunction()

# korv_reach_inside(<target> <libs...>)
# A component keeps its own headers on its private include path. Its tests and
# benchmarks reach inside it: this puts the include folders each library is
# built with (its private ones and sub-folders included) on the target's path.
function(korv_reach_inside target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(lib IN LISTS ARGN)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# The precompiled GoogleTest headers the test programs reuse, built once with
# their settings (a program itself, so that its code model is a program's).
function(korv_add_test_pch)
  file(WRITE "${CMAKE_BINARY_DIR}/korv_test_pch.cpp" "// Holds the test programs' precompiled headers.\n")
  add_executable(korv_test_pch "${CMAKE_BINARY_DIR}/korv_test_pch.cpp")
  target_link_libraries(korv_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  korv_test_compile_settings(korv_test_pch)
  target_precompile_headers(korv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# korv_add_test(<target> PREFIX <Area> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# Test names become "<Area>.<Suite>.<Case>", so `ctest -R <Area>` selects one area.
function(korv_add_test target)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  # A suite whose sources are still being written is skipped locally, so work in
  # progress in one area does not stop everyone's configure; CI insists on it.
  foreach(src IN LISTS T_SOURCES)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}" AND NOT EXISTS "${src}")
      if(DEFINED ENV{CI})
        message(FATAL_ERROR "${target}: missing source ${src}")
      endif()
      message(WARNING "${target}: skipped, missing source ${src}")
      return()
    endif()
  endforeach()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  korv_test_compile_settings(${target})
  # GoogleTest's headers cost every test source about two seconds to parse in
  # the sanitizer build: all test programs share one precompiled copy.
  target_precompile_headers(${target} REUSE_FROM korv_test_pch)
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels ${T_PREFIX})
  endif()
  # TIMEOUT (seconds) bounds each test of the suite, for suites whose faults
  # would show as a loop that never ends.
  set(timeout)
  if(T_TIMEOUT)
    set(timeout TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${T_PREFIX}."
    PROPERTIES LABELS "${labels}" ${timeout}
    DISCOVERY_TIMEOUT 60)
endfunction()
