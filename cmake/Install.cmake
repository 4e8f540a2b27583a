# What an installation holds, and the Debian package made from it.
#
#   cmake --install build --prefix /opt    the portable folder /opt/pinewick
#   cd build && cpack -G DEB               pinewick_<version>_amd64.deb
#
# The program folder (PINEWICK_PROGRAM_DIR, see cmake/InstallLayout.cmake) is
# pinewick/ for a portable install and lib/pinewick/ for the package, which
# adds the link bin/pinewick. The desktop entry, icons, metadata, manual page
# and copyright go to share/ in both layouts.

set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The program folder: the executable with the files it opens beside it.
install(TARGETS pinewick RUNTIME DESTINATION ${PINEWICK_PROGRAM_DIR})
install(TARGETS pinewick_browser LIBRARY DESTINATION ${PINEWICK_PROGRAM_DIR})
install(TARGETS pinewick-browser RUNTIME DESTINATION ${PINEWICK_PROGRAM_DIR})
install(TARGETS pinewick-sound RUNTIME DESTINATION ${PINEWICK_PROGRAM_DIR})
install(FILES ${PAGE_FILES} ${CMAKE_BINARY_DIR}/bin/pinewick.tlb DESTINATION ${PINEWICK_PROGRAM_DIR})

# The system layout's command: bin/pinewick -> ../lib/pinewick/pinewick (the
# program finds its folder through /proc/self/exe, which resolves the link).
file(MAKE_DIRECTORY ${PACKAGING_OUT})
file(CREATE_LINK ../lib/pinewick/pinewick ${PACKAGING_OUT}/pinewick-command SYMBOLIC)
install(CODE "set(PINEWICK_PACKAGING_OUT \"${PACKAGING_OUT}\")
  set(PINEWICK_DESKTOP_IN \"${PACKAGING_DIR}/pinewick.desktop.in\")")
install(CODE [[
  if(PINEWICK_SYSTEM_LAYOUT)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE FILE RENAME pinewick
      FILES "${PINEWICK_PACKAGING_OUT}/pinewick-command")
  endif()
]])

# The desktop entry, written when installing: the system layout runs the
# command on the PATH, the portable one the executable where it lies (a
# quoted argument, with the characters that quoting and the desktop file's
# strings reserve escaped). TryExec names the same program, so that menus
# leave out an entry whose program was removed.
install(CODE [[
  if(PINEWICK_SYSTEM_LAYOUT)
    set(PINEWICK_EXEC pinewick)
    set(PINEWICK_TRYEXEC pinewick)
  else()
    set(exe "${CMAKE_INSTALL_PREFIX}/${PINEWICK_PROGRAM_DIR}/pinewick")
    # TryExec is a plain string: only the backslash is escaped.
    string(REPLACE "\\" "\\\\" PINEWICK_TRYEXEC "${exe}")
    string(REPLACE "\\" "\\\\\\\\" exe "${exe}")
    foreach(char "\"" "`" "$")
      string(REPLACE "${char}" "\\\\${char}" exe "${exe}")
    endforeach()
    string(REPLACE "%" "%%" exe "${exe}")
    set(PINEWICK_EXEC "\"${exe}\"")
  endif()
  configure_file("${PINEWICK_DESKTOP_IN}" "${PINEWICK_PACKAGING_OUT}/pinewick.desktop" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
    FILES "${PINEWICK_PACKAGING_OUT}/pinewick.desktop")
]])

# The application icon at every usual size and as SVG, drawn by
# pinewick-draw-icons --hicolor (tools/icons).
install(DIRECTORY ${PACKAGING_DIR}/icons/hicolor DESTINATION share/icons)
install(FILES ${PACKAGING_DIR}/org.pinewick.Pinewick.metainfo.xml DESTINATION share/metainfo)

# The manual page and the changelog, compressed as Debian wants them: at the
# highest level, without a name or time stamp in the header.
set(PINEWICK_GZIPPED "")
foreach(pair "pinewick.1|pinewick.1.gz" "changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${PACKAGING_OUT}/${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${PACKAGING_DIR}/${source} ${PACKAGING_OUT}/${source}
    COMMAND gzip -9nf ${PACKAGING_OUT}/${source}
    DEPENDS ${PACKAGING_DIR}/${source}
    COMMENT "Compressing ${source}" VERBATIM)
  list(APPEND PINEWICK_GZIPPED ${PACKAGING_OUT}/${output})
endforeach()
add_custom_target(pinewick_docs ALL DEPENDS ${PINEWICK_GZIPPED})
install(FILES ${PACKAGING_OUT}/pinewick.1.gz DESTINATION share/man/man1)
install(FILES ${PACKAGING_DIR}/copyright ${PACKAGING_OUT}/changelog.gz DESTINATION share/doc/pinewick)
install(FILES ${PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME pinewick)

# The changelog's newest entry and the metadata's releases name this version.
file(STRINGS ${PACKAGING_DIR}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^pinewick \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
file(READ ${PACKAGING_DIR}/org.pinewick.Pinewick.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "packaging/org.pinewick.Pinewick.metainfo.xml: no release ${PROJECT_VERSION}")
endif()

# --- The Debian package -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pinewick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pinewick_<version>_<arch>.deb
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_CONTACT "Pinewick developers <pinewick@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reminder client for an office-automation server")
# The summary is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pinewick lives in the notification area, logs the user in to an
office-automation web server and asks it every few minutes how many new
messages wait. New messages are announced by the tray icon, a sound and a
small always-on-top window that shows the server's information page.")
# Run-time dependencies come from the libraries the binaries link
# (dpkg-shlibdeps, run by cmake/PackageDepends.cmake), and that covers most of
# what the program loads besides them: the xcb platform plugin comes with
# libqt6gui6, the multimedia back end with libqt6multimedia6, the web engine's
# process (QtWebEngineProcess, libqt6webenginecore6-bin) with the engine
# library's symbols file and its resources with libqt6webenginecore6. Listed
# by hand: the Wayland platform plugin, which a Wayland-only session needs
# and no library asks for, and libcurl, which the program loads only while it
# makes requests (7.62 brought the address parser it uses).
# Recommended: a font with Chinese characters, for the texts in the program's
# built-in language (Simplified Chinese), which no library asks for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libcurl4 (>= 7.62.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
# Directories 0755, files 0644 or 0755, whatever the umask of the build
# (cpack takes the modes from the staging tree; it owns everything to root).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageModes.cmake
  ${CMAKE_SOURCE_DIR}/cmake/PackageDepends.cmake)
# The tools (demo server, reference broker) stay out of the package: every
# component but theirs, in one package.
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
