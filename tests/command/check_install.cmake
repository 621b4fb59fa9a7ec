# Installs the build tree into a scratch prefix, then checks what an installed copy must do: a C
# program builds against the plug-in through pkg-config and runs, and the installed command, moved
# elsewhere, finds its plug-in and demo data and groups an example.
# Arguments: -DBUILD=<build dir> -DSOURCE=<source dir> -DCC=<C compiler> -DSCRATCH=<empty folder>
#            -DCLIENT_FLAGS=<extra compiler flags for the client, e.g. a sanitizer; may be empty>
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/installed)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/quorvel.pc)
list(LENGTH pc_files found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "expected one quorvel.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)

# The whole tree is moved: nothing in it may depend on where it was installed.
set(moved ${SCRATCH}/moved)
file(RENAME ${prefix} ${moved})
string(REPLACE ${prefix} ${moved} pc_dir ${pc_dir})

execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs quorvel
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs quorvel failed")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(WRITE ${SCRATCH}/client.c
  "#include <quorvel/plugin.h>\n#include <stdio.h>\n"
  "int main(void) { printf(\"%s %d\\n\", CS_PluginName(), GetVersion()); return 0; }\n")
execute_process(COMMAND ${CC} ${CLIENT_FLAGS} ${SCRATCH}/client.c ${flags} -o ${SCRATCH}/client RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a program could not build against the installed plug-in: ${err}")
endif()
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-L(.*)")
    set(libdir ${CMAKE_MATCH_1})
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${SCRATCH}/client
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Quorvel 11\n")
  message(FATAL_ERROR "the program built against the plug-in printed '${out}' (${rc})")
endif()

execute_process(COMMAND ${moved}/bin/quorvel group --quiet ${SOURCE}/examples/apc_episodes.csv
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES ",SpellId,Id,Group,SpellSuccess,")
  message(FATAL_ERROR "the installed command failed (${rc}): ${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
