# SPDX-License-Identifier: MIT
# Read by cpack before it packs: each package's Depends from dpkg-shlibdeps on its program, one
# entry per package, the stated ones (TAVRO_<COMPONENT>_STATED_DEPENDS) in place of what it
# finds for theirs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Every time in the packages (file times, archive members) is SOURCE_DATE_EPOCH, which CPack
# honours: unless the builder gives one, that of the changelog's top entry, as Debian's tools
# take it, so that two builds of one tree give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l ${TAVRO_CHANGELOG} -S Timestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# dpkg-shlibdeps wants to run in a source package's folder.
file(MAKE_DIRECTORY ${TAVRO_SHLIBDEPS_FOLDER}/debian)
file(WRITE ${TAVRO_SHLIBDEPS_FOLDER}/debian/control "")
foreach(component IN LISTS TAVRO_PACKED_COMPONENTS)
  string(TOUPPER ${component} upper)
  execute_process(COMMAND dpkg-shlibdeps -O -e${TAVRO_${upper}_PROGRAM}
                  WORKING_DIRECTORY ${TAVRO_SHLIBDEPS_FOLDER}
                  OUTPUT_VARIABLE found ERROR_VARIABLE problems RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${problems}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
  string(REPLACE ", " ";" found "${found}")

  set(stated ${TAVRO_${upper}_STATED_DEPENDS})
  set(stated_packages)
  foreach(entry IN LISTS stated)
    string(REGEX REPLACE " .*" "" package "${entry}")
    list(APPEND stated_packages ${package})
  endforeach()
  set(depends ${stated})
  foreach(entry IN LISTS found)
    string(REGEX REPLACE " .*" "" package "${entry}")
    list(FIND stated_packages ${package} at)
    if(at EQUAL -1)
      list(APPEND depends "${entry}")
    endif()
  endforeach()
  list(SORT depends)
  list(JOIN depends ", " CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS)
endforeach()
