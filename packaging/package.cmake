# SPDX-License-Identifier: MIT
# The manual pages, the licence and the changelog as Debian keeps them, and the Debian package.

# The changelog names the version it describes; a release that forgets it fails here.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tavro \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}', "
                      "not an entry for tavro ${PROJECT_VERSION}")
endif()

# gzip -9n: best compression, and no name or time stamp, so that two builds give the same bytes.
find_program(GZIP gzip REQUIRED)
set(packaging_gzipped)
foreach(source man/tavro.1 man/tavro-logo.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND packaging_gzipped ${copy}.gz)
endforeach()
add_custom_target(tavro_packaging_files ALL DEPENDS ${packaging_gzipped})

install(FILES ${CMAKE_BINARY_DIR}/packaging/tavro.1.gz ${CMAKE_BINARY_DIR}/packaging/tavro-logo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Depends is worked out when cpack runs, in debian_depends.cmake: dpkg-shlibdeps on the packed
# programs, with the entries for the libraries named below put in place of what it finds.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TAVRO authors <tavro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Give Windows 3.1 a new start-up picture")
# Lines of at most 80 columns; CPack puts the summary above and a blank in front of each.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A full-screen text-mode browser for .RLE pictures on DOS drives kept in host
folders or PC emulators' disk images. Enter on a picture writes WIN2.COM, which
starts Windows 3.1 with that picture as its load screen. tavro-logo makes such
a picture from a PNG, JPEG, GIF, WebP or BMP image.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# tavro-logo blocks every loader but its own with a call that libvips has from 8.13 on, which
# libvips' symbols file does not say. libchafa is loaded only for a picture's preview, so no
# program names it for dpkg-shlibdeps; 1.10 brought the calls the preview makes.
set(TAVRO_STATED_DEPENDS "libvips42 (>= 8.14)" "libchafa0 (>= 1.10.0)")
set(TAVRO_PACKED_PROGRAMS $<TARGET_FILE:tavro> $<TARGET_FILE:tavro-logo>)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/debian_depends.cmake
     CONTENT "set(TAVRO_STATED_DEPENDS \"${TAVRO_STATED_DEPENDS}\")
set(TAVRO_PACKED_PROGRAMS \"${TAVRO_PACKED_PROGRAMS}\")
set(TAVRO_SHLIBDEPS_FOLDER \"${CMAKE_BINARY_DIR}/packaging/shlibdeps\")
include(\"${CMAKE_CURRENT_LIST_DIR}/debian_depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/debian_depends.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
