# Helpers shared by every folder.

# Warnings for our own code only.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Library sources compile in batches of VANTREL_UNITY_BATCH files (one compiler run per batch,
# CMake's unity build): the headers and the inline functions and templates they hold are then
# parsed and compiled once per batch instead of once per file (a third of the compile CPU of a
# clean tree). Names at file scope (anonymous namespaces, static functions) therefore need to be
# unique within a library. 0 compiles every file on its own.
set(VANTREL_UNITY_BATCH 16 CACHE STRING "Library files per compiler run (0: one each)")

# Batches the sources of a library of ours (see VANTREL_UNITY_BATCH).
function(vantrel_unity target)
  if(VANTREL_UNITY_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTREL_UNITY_BATCH})
  endif()
endfunction()

# vantrel_library(<folder> [DEPS <targets>...])
# One static library per source folder, named vantrel_<folder>, from every .cpp in the folder.
function(vantrel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)  # a folder with headers only so far
    add_library(vantrel_${folder} INTERFACE)
    target_include_directories(vantrel_${folder} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(vantrel_${folder} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(vantrel_${folder} STATIC ${sources})
  target_include_directories(vantrel_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vantrel_${folder} PUBLIC ${ARG_DEPS})
  vantrel_warnings(vantrel_${folder})
  vantrel_unity(vantrel_${folder})
endfunction()

# Test sources compile without optimisation and with line tables only (symbolised stack traces):
# they are most of a clean build, and neither their speed nor full debug info pays (-O1 cost a
# tenth more of a test batch's compile time). Libraries keep the build type's flags. Set to
# "-O0;-g" in a tree for stepping through tests in a debugger.
set(VANTREL_TEST_FLAGS "-O0;-g1" CACHE STRING "Compile options of test sources (after the build type's)")

# vantrel_tests(<folder> [DEPS <targets>...] [LABELS <labels>...]
#               [GROUP <name> [LABELS <labels>...] FILES <patterns>...]...)
# GoogleTest executables from the .cpp files of tests/<folder>, registered with CTest (each test, or
# each executable whole: see VANTREL_CTEST_UNIT).
# Without groups there is one executable, tests_<folder>. Once a folder passes about 15 test files
# its executables are split: each GROUP builds tests_<folder>_<name> from the files matching its
# patterns (names or wildcards inside tests/<folder>; a file joins the first group that matches);
# the files no group takes stay in tests_<folder>. A pattern that matches nothing is an error.
#
# Every test gets the CTest labels <folder> and its executable's name, then the LABELS given for
# the folder and for its group. Declared labels select what a tree runs (ctest -L / -LE):
#   threads   starts threads that share objects of ours: the ThreadSanitizer tree runs these
#   no_tsan   not run in the ThreadSanitizer tree even so (give the reason next to the label)
function(vantrel_tests folder)
  set(deps)
  set(labels)
  set(groups)
  set(group "")
  set(mode "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "DEPS" OR arg STREQUAL "LABELS" OR arg STREQUAL "FILES")
      set(mode ${arg})
    elseif(arg STREQUAL "GROUP")
      set(mode GROUP)
    elseif(mode STREQUAL "GROUP")
      if(arg IN_LIST groups)
        message(FATAL_ERROR "vantrel_tests(${folder}): group ${arg} given twice")
      endif()
      set(group ${arg})
      list(APPEND groups ${group})
      set(group_labels_${group})
      set(group_patterns_${group})
      set(mode "")
    elseif(mode STREQUAL "DEPS" AND group STREQUAL "")
      list(APPEND deps ${arg})
    elseif(mode STREQUAL "LABELS" AND group STREQUAL "")
      list(APPEND labels ${arg})
    elseif(mode STREQUAL "LABELS")
      list(APPEND group_labels_${group} ${arg})
    elseif(mode STREQUAL "FILES" AND NOT group STREQUAL "")
      list(APPEND group_patterns_${group} ${arg})
    else()
      message(FATAL_ERROR "vantrel_tests(${folder}): unexpected argument ${arg}")
    endif()
  endforeach()

  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB rest CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(group IN LISTS groups)
    if(NOT group_patterns_${group})
      message(FATAL_ERROR "vantrel_tests(${folder}): group ${group} has no FILES")
    endif()
    set(sources)
    foreach(pattern IN LISTS group_patterns_${group})
      file(GLOB matched CONFIGURE_DEPENDS ${dir}/${pattern})
      if(NOT matched)
        message(FATAL_ERROR "vantrel_tests(${folder}): ${pattern} of group ${group} matches no file in ${dir}")
      endif()
      foreach(file IN LISTS matched)
        if(file IN_LIST rest)
          list(APPEND sources ${file})
          list(REMOVE_ITEM rest ${file})
        endif()
      endforeach()
    endforeach()
    if(sources)
      vantrel_test_executable(tests_${folder}_${group} "${sources}" "${deps}"
                              "${folder};tests_${folder}_${group};${labels};${group_labels_${group}}")
    endif()
  endforeach()
  if(rest)
    vantrel_test_executable(tests_${folder} "${rest}" "${deps}" "${folder};tests_${folder};${labels}")
  endif()
endfunction()

# What CTest runs: each GoogleTest test in its own process ("test"), or each executable whole in
# one process ("executable"). The sanitizer trees of scripts/test use "executable": a sanitized
# process takes far longer to start than most tests take to run. The normal tree keeps "test", so
# every test also passes on its own.
set(VANTREL_CTEST_UNIT "test" CACHE STRING "What one CTest test runs: test or executable")
set_property(CACHE VANTREL_CTEST_UNIT PROPERTY STRINGS test executable)

# Test sources share one precompiled header of GoogleTest, the standard headers they use most and
# the platform's common headers: parsing them is a third of a test file's compile time. Built
# once per tree (target vantrel_test_pch) with the test sources' flags, reused by every test
# executable. Off: every test file parses its headers itself.
option(VANTREL_TEST_PCH "Precompile the headers most test sources include" ON)
# Test sources also compile in batches of VANTREL_TEST_UNITY_BATCH files (one compiler run per
# batch): the inline functions and templates every test file uses are then compiled once per batch
# instead of once per file. Helpers at file scope therefore need names of their own within an
# executable. 0 compiles every test file on its own.
set(VANTREL_TEST_UNITY_BATCH 16 CACHE STRING "Test files per compiler run (0: one each)")
set(VANTREL_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <atomic> <filesystem> <fstream> <functional> <memory> <mutex>
    <string> <thread> <vector>
    "${CMAKE_SOURCE_DIR}/platform/Exceptions.h" "${CMAKE_SOURCE_DIR}/platform/Strings.h"
    "${CMAKE_SOURCE_DIR}/platform/Format.h" "${CMAKE_SOURCE_DIR}/platform/DateTime.h")

# Compile settings every test source gets (the test executables and their precompiled header).
function(vantrel_test_compile_settings target)
  target_link_libraries(${target} PRIVATE vantrel_platform GTest::gtest Threads::Threads)
  target_compile_definitions(${target} PRIVATE VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # -fPIC as Qt's targets ask of the UI suites: a precompiled header serves only sources compiled
  # with the same code model.
  target_compile_options(${target} PRIVATE ${VANTREL_TEST_FLAGS} -fPIC)
  # The undefined-behaviour checks cover the code under test; in the test sources they would
  # take a third of their compile time and check only the tests' own arithmetic.
  if(VANTREL_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  vantrel_warnings(${target})
endfunction()

# The shared precompiled header and the batches of a test executable's sources.
function(vantrel_test_batches target)
  if(VANTREL_TEST_PCH)
    if(NOT TARGET vantrel_test_pch)
      set(pch_source ${CMAKE_BINARY_DIR}/vantrel_test_pch.cpp)
      file(CONFIGURE OUTPUT ${pch_source} CONTENT "// The test sources' precompiled header is built with this file.\n")
      add_library(vantrel_test_pch OBJECT ${pch_source})
      vantrel_test_compile_settings(vantrel_test_pch)
      target_precompile_headers(vantrel_test_pch PRIVATE ${VANTREL_TEST_PCH_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM vantrel_test_pch)
  endif()
  if(VANTREL_TEST_UNITY_BATCH GREATER 0)
    # A test file read into a batch counts as a header to GCC, which then warns about its
    # fixtures' internal linkage.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VANTREL_TEST_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# A test executable that CTest does not run by itself (a test of the caller's runs it, beside a
# server, say): built by all_tests, and by tsan_tests when `labels` holds threads (not no_tsan).
function(vantrel_test_executable_only target sources deps labels)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${deps} vantrel_test_support GTest::gtest GTest::gmock Threads::Threads)
  vantrel_test_compile_settings(${target})
  vantrel_test_batches(${target})
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
    add_custom_target(tsan_tests)
  endif()
  add_dependencies(all_tests ${target})
  if("threads" IN_LIST labels AND NOT "no_tsan" IN_LIST labels)
    add_dependencies(tsan_tests ${target})
  endif()
endfunction()

# One test executable. Every test executable is built by the target all_tests; those the
# ThreadSanitizer tree runs (labelled threads, not no_tsan) also by the target tsan_tests.
function(vantrel_test_executable target sources deps labels)
  add_executable(${target} ${sources})
  # The shared helpers (tests/support) after the executable's own libraries.
  target_link_libraries(${target} PRIVATE ${deps} vantrel_test_support GTest::gtest GTest::gmock Threads::Threads)
  vantrel_test_compile_settings(${target})
  vantrel_test_batches(${target})
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
    add_custom_target(tsan_tests)
  endif()
  add_dependencies(all_tests ${target})

  list(FILTER labels EXCLUDE REGEX "^$")
  list(REMOVE_DUPLICATES labels)
  if("threads" IN_LIST labels AND NOT "no_tsan" IN_LIST labels)
    add_dependencies(tsan_tests ${target})
  endif()
  if(VANTREL_CTEST_UNIT STREQUAL "executable")
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 1800)
  elseif(VANTREL_CTEST_UNIT STREQUAL "test")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS
                         PROPERTIES TIMEOUT 300)
    # gtest_discover_tests passes a list-valued property apart, so the labels are set on the
    # discovered tests by a script CTest reads after the discovery's own.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(GENERATE OUTPUT ${labels_file} CONTENT
         "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  else()
    message(FATAL_ERROR "VANTREL_CTEST_UNIT is ${VANTREL_CTEST_UNIT}: test or executable")
  endif()
endfunction()
