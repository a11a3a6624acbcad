# SPDX-License-Identifier: MIT
# The manual pages, the licence and the changelog as Debian keeps them, and two Debian packages
# from the one build: tavro (the browser, component browser) and tavro-logo (the picture maker,
# component logo), so that the browser does not bring in libvips and all it needs.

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

# Each package carries its manual page, and the licence and changelog in a folder of its own.
foreach(component_program browser:tavro logo:tavro-logo)
  string(REPLACE ":" ";" pair ${component_program})
  list(GET pair 0 component)
  list(GET pair 1 program)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${program}.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${program} COMPONENT ${component})
  # A stripped program keeps no compiler's note either, as Debian's dh_strip leaves it.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL browser logo)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TAVRO authors <tavro@example.org>")
set(CPACK_DEBIAN_BROWSER_PACKAGE_NAME tavro)
set(CPACK_DEBIAN_LOGO_PACKAGE_NAME tavro-logo)
# The first line is the synopsis; then lines of at most 80 columns, to which CPack adds a blank
# in front.
set(CPACK_DEBIAN_BROWSER_DESCRIPTION "Give Windows 3.1 a new start-up picture
A full-screen text-mode browser for .RLE pictures on DOS drives kept in host
folders or PC emulators' disk images. Enter on a picture writes WIN2.COM, which
starts Windows 3.1 with that picture as its load screen.")
set(CPACK_DEBIAN_LOGO_DESCRIPTION "Make a Windows 3.1 start-up picture from any image
tavro-logo turns a PNG, JPEG, GIF, WebP or BMP image into a 16-colour RLE4
picture that Windows 3.1 shows as its load screen, within the room that the
WIN2.COM written by tavro leaves.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# Depends is worked out when cpack runs, in debian_depends.cmake: dpkg-shlibdeps on each packed
# program, with the entries stated below put in place of what it finds for their packages.
# tavro-logo blocks every loader but its own with a call that libvips has from 8.13 on, which
# libvips' symbols file does not say.
set(TAVRO_LOGO_STATED_DEPENDS "libvips42 (>= 8.14)")
# libchafa is loaded only for a picture's preview (F4, --preview), so no program names it for
# dpkg-shlibdeps, and each program says what is missing without it; 1.10 brought the calls the
# preview makes. ncurses-term holds the descriptions of the terminals that ncurses-base lacks.
# libnbd is loaded, and qemu-nbd started, only for an emulator's disk in a format other than raw
# or fixed VHD; without them such a disk is refused with the package to install.
set(TAVRO_BROWSER_RECOMMENDS "libchafa0 (>= 1.10.0)" "ncurses-term" "libnbd0" "qemu-utils")
set(TAVRO_LOGO_RECOMMENDS "libchafa0 (>= 1.10.0)")
list(JOIN TAVRO_BROWSER_RECOMMENDS ", " CPACK_DEBIAN_BROWSER_PACKAGE_RECOMMENDS)
list(JOIN TAVRO_LOGO_RECOMMENDS ", " CPACK_DEBIAN_LOGO_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_BROWSER_PACKAGE_SUGGESTS tavro-logo)
# tavro 1.2.0 held tavro-logo and its manual: the new package takes those files over.
set(CPACK_DEBIAN_LOGO_PACKAGE_BREAKS "tavro (<< 1.3.0)")
set(CPACK_DEBIAN_LOGO_PACKAGE_REPLACES "tavro (<< 1.3.0)")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/debian_depends.cmake
     CONTENT "set(TAVRO_PACKED_COMPONENTS browser logo)
set(TAVRO_BROWSER_PROGRAM \"$<TARGET_FILE:tavro>\")
set(TAVRO_LOGO_PROGRAM \"$<TARGET_FILE:tavro-logo>\")
set(TAVRO_LOGO_STATED_DEPENDS \"${TAVRO_LOGO_STATED_DEPENDS}\")
set(TAVRO_CHANGELOG \"${CMAKE_CURRENT_LIST_DIR}/changelog\")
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
