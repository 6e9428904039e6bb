# Include layering of the source folders: cmake [-DTOP=<source dir>] -P cmake/CheckLayers.cmake
#
# VANTREL_FOLDERS in the top CMakeLists.txt lists the subsystem folders lowest first. A file in one
# of them may include its own folder and the folders listed before it; platform/ includes nothing
# of ours. An include counts as ours when its path (taken relative to the including file when it
# starts with ./ or ../ or names a file there) starts with a folder of the source tree. Folders
# not in the list (programs, tests, bench, tools) are not checked. Fails with every offending line.

cmake_minimum_required(VERSION 3.25)

if(NOT TOP)
  get_filename_component(TOP "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

file(READ "${TOP}/CMakeLists.txt" top_lists)
if(NOT top_lists MATCHES "set\\(VANTREL_FOLDERS([^)]*)\\)")
  message(FATAL_ERROR "CheckLayers: no set(VANTREL_FOLDERS ...) in ${TOP}/CMakeLists.txt")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" folders "${CMAKE_MATCH_1}")
list(FILTER folders EXCLUDE REGEX "^$")

set(faults)
set(checked 0)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${TOP}/${folder}")
    continue()
  endif()
  list(FIND folders ${folder} level)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       "${TOP}/${folder}/*.h" "${TOP}/${folder}/*.hpp" "${TOP}/${folder}/*.inc"
       "${TOP}/${folder}/*.c" "${TOP}/${folder}/*.cc" "${TOP}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH name "${TOP}" "${file}")
    get_filename_component(here "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(quote "${CMAKE_MATCH_1}")
      set(path "${CMAKE_MATCH_2}")
      if(path MATCHES "^\\.\\.?/" OR (quote STREQUAL "\"" AND EXISTS "${here}/${path}"))
        get_filename_component(target "${here}/${path}" ABSOLUTE)
        file(RELATIVE_PATH path "${TOP}" "${target}")
      endif()
      if(NOT path MATCHES "^([^/]+)/")
        continue()  # a system header, or one beside the file
      endif()
      set(used "${CMAKE_MATCH_1}")
      if(used STREQUAL folder OR used STREQUAL ".." OR NOT IS_DIRECTORY "${TOP}/${used}")
        continue()
      endif()
      list(FIND folders ${used} usedLevel)
      if(folder STREQUAL "platform")
        list(APPEND faults "${name}: ${line}  (platform/ includes nothing of ours)")
      elseif(usedLevel EQUAL -1)
        list(APPEND faults "${name}: ${line}  (${used}/ is not in VANTREL_FOLDERS)")
      elseif(usedLevel GREATER level)
        list(APPEND faults "${name}: ${line}  (${used}/ comes after ${folder}/ in VANTREL_FOLDERS)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes against the folder order")
endif()
message(STATUS "Include layering: ${checked} files in order")
