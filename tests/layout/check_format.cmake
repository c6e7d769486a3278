# Fails when a source file is not in the house style of the root .clang-format,
# naming each such file. Run as:
#   cmake -DSOURCE_DIR=<repository> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
cmake_minimum_required(VERSION 3.20)

set(FOLDERS host platform number_text instance items depth panel module harness cli tests bench
            fuzz)
set(sources "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

# One clang-format over every file: it reports each offending file as
# "path:line:column: error: code should be clang-formatted", one line per file
# with --ferror-limit=1.
set(relative "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
  list(APPEND relative "${shown}")
endforeach()
execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror --ferror-limit=1
                        ${relative}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_QUIET
                ERROR_VARIABLE report)
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: [a-z]+: code should be clang-formatted" reports
       "${report}")
set(unformatted "")
foreach(line IN LISTS reports)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: [a-z]+: code should be clang-formatted$" "" shown
                       "${line}")
  string(APPEND unformatted "  ${shown}\n")
endforeach()
if(NOT result EQUAL 0 AND NOT unformatted)
  message(FATAL_ERROR "clang-format failed (${result}):\n${report}")
endif()

list(LENGTH sources checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${SOURCE_DIR}")
endif()
if(unformatted)
  message(FATAL_ERROR "not in the house style (run clang-format -i on them):\n${unformatted}")
endif()
message(STATUS "${checked} source files in the house style")
