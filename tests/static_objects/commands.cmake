# Reads a compile database and writes, one a line, the compile command of each C++ source under
# the given product folders, with the compiler and the output taken off (the checking script puts
# its own compiler and flags around them).
#   cmake -DDB=<compile_commands.json> -DTOP=<source dir> -DFOLDERS=<a;b;...> -DOUT=<file> -P commands.cmake
cmake_policy(VERSION 3.25)
file(READ "${DB}" db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")
set(lines "")
foreach(i RANGE ${last})
  string(JSON source GET "${db}" ${i} file)
  if(NOT source MATCHES "\\.cpp$")
    continue()
  endif()
  file(RELATIVE_PATH relative "${TOP}" "${source}")
  string(REGEX MATCH "^[^/]+" folder "${relative}")
  if(NOT folder IN_LIST FOLDERS)
    continue()
  endif()
  string(JSON command GET "${db}" ${i} command)
  # "<compiler> <flags...> -o <object> -c <source>": keep the flags only.
  string(FIND "${command}" " " space)  # (REGEX REPLACE would repeat a "^" match word by word)
  math(EXPR space "${space} + 1")
  string(SUBSTRING "${command}" ${space} -1 command)
  string(REGEX REPLACE " -o [^ ]+" "" command "${command}")
  string(REGEX REPLACE " -c [^ ]+$" "" command "${command}")
  string(APPEND lines "${relative}\t${command}\n")
endforeach()
file(WRITE "${OUT}" "${lines}")
