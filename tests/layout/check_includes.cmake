# Fails when a source file includes a folder that its own folder may not use.
# Run as: cmake -DSOURCE_DIR=<repository> -P check_includes.cmake
cmake_minimum_required(VERSION 3.20)
#
# The module's code builds upward: host/ and platform/ stand alone, and each
# folder uses only those listed for it. The host simulator knows the module
# only through the host's declarations; the tool works on the simulator and
# may reuse the module's code, but not its entry points in module/.
set(ALLOWED_host "")
set(ALLOWED_platform "")
set(ALLOWED_number_text host)
set(ALLOWED_instance host platform number_text)
set(ALLOWED_items host platform instance)
set(ALLOWED_depth host platform instance items)
set(ALLOWED_panel host platform instance items)
set(ALLOWED_module host platform number_text instance items depth panel)
set(ALLOWED_harness host)
set(ALLOWED_cli host platform number_text instance items depth panel harness)
set(ALLOWED_python host platform number_text instance items depth panel harness cli)
set(ALLOWED_blender "")
set(CHECKED host platform number_text instance items depth panel module harness cli python blender)

set(violations "")
foreach(folder IN LISTS CHECKED)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" used "${line}")
      if(used STREQUAL folder OR NOT IS_DIRECTORY "${SOURCE_DIR}/${used}")
        continue()
      endif()
      if(NOT used IN_LIST ALLOWED_${folder})
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        string(REPLACE ";" ", " allowed "${ALLOWED_${folder}}")
        if(NOT allowed)
          set(allowed "nothing of ours")
        endif()
        string(APPEND violations "  ${name}: ${line} (${folder}/ may include: ${allowed})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that break the layout:\n${violations}")
endif()
message(STATUS "Every include keeps to the layout")
