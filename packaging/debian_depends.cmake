# SPDX-License-Identifier: MIT
# Read by cpack before it packs: Depends from dpkg-shlibdeps on the built programs, one entry
# per package, the stated ones (TAVRO_STATED_DEPENDS) in place of what it finds for theirs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# dpkg-shlibdeps wants to run in a source package's folder.
file(MAKE_DIRECTORY ${TAVRO_SHLIBDEPS_FOLDER}/debian)
file(WRITE ${TAVRO_SHLIBDEPS_FOLDER}/debian/control "")
set(arguments)
foreach(program IN LISTS TAVRO_PACKED_PROGRAMS)
  list(APPEND arguments "-e${program}")
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
                WORKING_DIRECTORY ${TAVRO_SHLIBDEPS_FOLDER}
                OUTPUT_VARIABLE found ERROR_VARIABLE problems RESULT_VARIABLE status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${problems}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
string(REPLACE ", " ";" found "${found}")

set(stated_packages)
foreach(entry IN LISTS TAVRO_STATED_DEPENDS)
  string(REGEX REPLACE " .*" "" package "${entry}")
  list(APPEND stated_packages ${package})
endforeach()
set(depends ${TAVRO_STATED_DEPENDS})
foreach(entry IN LISTS found)
  string(REGEX REPLACE " .*" "" package "${entry}")
  list(FIND stated_packages ${package} stated)
  if(stated EQUAL -1)
    list(APPEND depends "${entry}")
  endif()
endforeach()
list(SORT depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
