# Fails when a file of the command includes a folder its own folder may not use: the layers the
# README's layout section writes down, each folder using only those listed for it. No file outside
# host/cli/ (the library, the tests, benchmarks and fuzzers included) includes host/cli/, and the
# command includes of the library's code only src/base/ and src/refdata/.
# Usage: cmake -DSOURCE=<the source tree> -P check_host_layers.cmake
cmake_minimum_required(VERSION 3.16)
set(allowed_base base)
set(allowed_refdata base refdata)
set(allowed_plugin base refdata plugin)
set(allowed_batch base batch)
set(allowed_intake base plugin batch intake)
set(allowed_formats base plugin batch intake formats)
set(allowed_run base refdata plugin batch intake formats run)
set(allowed_compare base refdata plugin batch intake formats run compare)
set(allowed_service base plugin intake service)
set(allowed_cli base refdata plugin batch intake formats run compare service cli)

file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/host/*.h ${SOURCE}/host/*.cpp ${SOURCE}/src/*.h ${SOURCE}/src/*.cpp
     ${SOURCE}/tests/*.h ${SOURCE}/tests/*.cpp ${SOURCE}/tests/*.c ${SOURCE}/bench/*.h ${SOURCE}/bench/*.cpp
     ${SOURCE}/fuzz/*.cpp)
set(wrong "")
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE}/${file} includes REGEX "^#include \"host/[a-z_]+/")
  if(file MATCHES "^host/([a-z_]+)/")
    set(folder ${CMAKE_MATCH_1})
    if(NOT DEFINED allowed_${folder})
      list(APPEND wrong "${file}: host/${folder}/ is no folder of the layers")
      continue()
    endif()
    set(uses ${allowed_${folder}})
  else()
    # Outside the command: anything but cli.
    set(uses base refdata plugin batch intake formats run compare service)
  endif()
  foreach(line IN LISTS includes)
    string(REGEX MATCH "^#include \"host/([a-z_]+)/" ignored "${line}")
    if(NOT CMAKE_MATCH_1 IN_LIST uses)
      list(APPEND wrong "${file}: ${line}")
    endif()
  endforeach()
  # The command reaches the plug-in through dlopen: of the library's code it includes only these.
  if(file MATCHES "^host/")
    file(STRINGS ${SOURCE}/${file} library REGEX "^#include \"(plugin|record|fields|rules|validation|steps|modes)/")
    foreach(line IN LISTS library)
      list(APPEND wrong "${file}: ${line}")
    endforeach()
  endif()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "layers kept by ${count} files")
