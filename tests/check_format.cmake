# SPDX-License-Identifier: BSD-2-Clause
# Fails on any source file of the project that clang-format, with the repository's .clang-format,
# would change. Files are only read (--dry-run). Without clang-format the test is skipped.
# Run as: cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P check_format.cmake
if(NOT CLANG_FORMAT)
  message("SKIP: clang-format is not installed")
  return()
endif()
# The project's folders are those with a CMakeLists.txt of their own; build trees have none.
file(GLOB folders LIST_DIRECTORIES true ${SOURCE_DIR}/*/CMakeLists.txt)
set(files "")
foreach(list_file IN LISTS folders)
  get_filename_component(folder ${list_file} DIRECTORY)
  file(GLOB_RECURSE found ${folder}/*.cpp ${folder}/*.h ${folder}/*.c ${folder}/*.inc)
  list(APPEND files ${found})
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" lines "${report}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" name "${line}")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${name})
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names "\n  " text)
  message(FATAL_ERROR "clang-format would change these files (clang-format --dry-run FILE shows "
                      "where, clang-format -i FILE formats it):\n  ${text}")
endif()
