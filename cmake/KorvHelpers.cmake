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
  if(KORV_TEST_DEBUG)
    target_compile_options(${target} PRIVATE ${KORV_TEST_DEBUG})
  endif()
  if(KORV_SANITIZE)
    # At -O2, AddressSanitizer's use-after-scope instrumentation costs a test
    # source about a quarter of its compile time (the test macros make many
    # short-lived temporaries). The test programs' own sources go without it,
    # which keeps a cold sanitizer build within CI's time on two cores; the
    # libraries under test keep it.
    target_compile_options(${target} PRIVATE -fno-sanitize-address-use-after-scope)
    # UBSan's null, alignment and pointer-overflow checks go on every pointer
    # use: in a test source's assertions and fixtures they more than double its
    # code and take about two fifths of its compile time. The test sources go
    # without those three. A bad access through such a pointer still stops the
    # test under AddressSanitizer, and the libraries under test keep all three.
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment,pointer-overflow)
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
  # Qt's targets ask for position-independent code (-fPIC), which a program's
  # headers, built without it, cannot serve: the programs over Qt share a copy
  # built as they are.
  find_package(Qt6 QUIET COMPONENTS Core)
  if(TARGET Qt6::Core)
    add_executable(korv_test_pch_qt "${CMAKE_BINARY_DIR}/korv_test_pch.cpp")
    target_link_libraries(korv_test_pch_qt PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads Qt6::Core)
    korv_test_compile_settings(korv_test_pch_qt)
    target_precompile_headers(korv_test_pch_qt PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# korv_add_test(<target> PREFIX <Area> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [QT])
# Test names become "<Area>.<Suite>.<Case>", so `ctest -R <Area>` selects one area.
# QT marks a program that links Qt, directly or through its libraries.
function(korv_add_test target)
  cmake_parse_arguments(T "QT" "PREFIX;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
  if(KORV_TEST_UNITY)
    # One source for the whole program: the inline functions and templates
    # its files share are compiled once instead of once a file.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    foreach(src IN LISTS T_SOURCES)
      get_filename_component(name "${src}" NAME)
      if(name IN_LIST KORV_UNITY_SEPARATE_SOURCES)
        set_property(SOURCE "${src}" PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # GoogleTest's headers cost every test source about two seconds to parse in
  # the sanitizer build: all test programs share one precompiled copy.
  if(T_QT)
    target_precompile_headers(${target} REUSE_FROM korv_test_pch_qt)
  else()
    target_precompile_headers(${target} REUSE_FROM korv_test_pch)
  endif()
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

# The sources that call AGG's 16-bit pixel formats (gray16, rgba16) directly.
# AGG's 16-bit colour multiply multiplies two 16-bit values promoted to int,
# which overflows int for large channels although the unsigned result it keeps
# is right, so the sanitizer build compiles these without that one check.
# Named by file name, wherever in the tree they live, so that moving a file
# keeps its exclusion; a name that is no file of the tree stops the configure.
set(KORV_AGG16_SOURCES
  # sdk/rasterizer: the contexts over AGG's 16-bit formats.
  CRasterContextGray16.cpp CRasterContextRgb48.cpp CRasterContextBgr48.cpp CRasterContextRgba64.cpp
  CRasterContextBgra64.cpp
  # tests/rasterizer: direct calls and blends through AGG's 16-bit formats.
  RenderCoreTests.cpp BlenderAdaptorTests.cpp)

# Test sources compiled on their own in a unity build: each defines, in its
# unnamed namespace, a helper under a name that another source of its program
# also uses for another helper.
set(KORV_UNITY_SEPARATE_SOURCES
  AlphaOpsTests.cpp BlendOnColorTests.cpp ResampleTests.cpp SRGBTests.cpp ColorCacheTests.cpp
  LockStreamCopyTests.cpp ColorMatchedBitmapTests.cpp TileBrushTests.cpp DepthTests.cpp SweepTests.cpp
  CurvesTests.cpp FlattenTests.cpp PathWalkTests.cpp PointBufferTests.cpp FileMappingTests.cpp
  RasterContextTests.cpp RasterFormatTests.cpp RasterPathTests.cpp Rgba16HostileTests.cpp RendererContextTests.cpp
  StrokeCoverageTests.cpp ImageBrushTests.cpp ResourceDictionaryTests.cpp RenderMinbarTests.cpp)

# The targets defined in DIR and all folders below it, into OUT.
function(korv_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    korv_collect_targets("${child}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Builds every source named in KORV_AGG16_SOURCES, in whichever target, without
# the signed-overflow check. Called once, after every folder has been added.
function(korv_apply_agg16_exclusions)
  if(NOT KORV_SANITIZE)
    return()
  endif()
  korv_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(src IN LISTS sources)
      get_filename_component(name "${src}" NAME)
      if(NOT name IN_LIST KORV_AGG16_SOURCES)
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${source_dir}/${src}")
      endif()
      set_property(SOURCE "${src}" TARGET_DIRECTORY ${target}
                   APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=signed-integer-overflow)
      list(APPEND found ${name})
    endforeach()
  endforeach()
  # A name no target builds must still be a file of the tree (its suite may be
  # switched off or skipped): otherwise the list has gone stale.
  foreach(name IN LISTS KORV_AGG16_SOURCES)
    if(name IN_LIST found)
      continue()
    endif()
    set(hits)
    foreach(top IN ITEMS sdk platform tests tools bench app)
      file(GLOB_RECURSE more "${CMAKE_SOURCE_DIR}/${top}/${name}")
      list(APPEND hits ${more})
    endforeach()
    if(NOT hits)
      message(FATAL_ERROR "KORV_AGG16_SOURCES names ${name}, which is no file of the tree")
    endif()
  endforeach()
endfunction()
