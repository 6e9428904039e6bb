# Helpers shared by every folder.

# Warnings for our own code only.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
endfunction()

# vantrel_tests(<folder> [DEPS <targets>...])
# One GoogleTest executable per folder, tests_<folder>, from every .cpp in tests/<folder>.
function(vantrel_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${folder} ${sources})
  target_link_libraries(tests_${folder} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(tests_${folder} PRIVATE VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vantrel_warnings(tests_${folder})
  gtest_discover_tests(tests_${folder} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
