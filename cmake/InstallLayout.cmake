# Where the program folder goes. The program wants its pages, sound, type
# library and language libraries beside the executable, so it gets a folder
# of its own, and the layout follows the prefix it is installed to:
#
#   system   prefix /usr or /usr/local (the Debian package: cpack installs
#            to /usr): <prefix>/lib/pinewick/, with the link
#            <prefix>/bin/pinewick -> ../lib/pinewick/pinewick
#   portable any other prefix (/opt by default): <prefix>/pinewick/
#
# The choice is made when installing, not when configuring, so one build
# tree gives both: `cmake --install build --prefix /opt` the portable folder,
# `cpack -G DEB` the package. PINEWICK_INSTALL_LAYOUT=portable|system
# (configure time) forces one layout whatever the prefix.
#
# Install rules take the folder as `DESTINATION ${PINEWICK_PROGRAM_DIR}`,
# a path relative to the prefix. It holds a reference that the install
# script resolves (to pinewick or lib/pinewick), so it is meant for install
# DESTINATIONs only, never for paths used while configuring or building.
set(PINEWICK_INSTALL_LAYOUT auto CACHE STRING
  "Layout of an installation: auto (by the prefix), portable or system")
set_property(CACHE PINEWICK_INSTALL_LAYOUT PROPERTY STRINGS auto portable system)
if(NOT PINEWICK_INSTALL_LAYOUT MATCHES "^(auto|portable|system)$")
  message(FATAL_ERROR "PINEWICK_INSTALL_LAYOUT must be auto, portable or system")
endif()

set(PINEWICK_PROGRAM_DIR [[${PINEWICK_PROGRAM_DIR}]])

# Folders made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The first rule of the install script: every later rule, in every folder,
# sees PINEWICK_PROGRAM_DIR and PINEWICK_SYSTEM_LAYOUT.
install(CODE "set(PINEWICK_INSTALL_LAYOUT ${PINEWICK_INSTALL_LAYOUT})" ALL_COMPONENTS)
install(CODE [[
  if(PINEWICK_INSTALL_LAYOUT STREQUAL "system" OR (PINEWICK_INSTALL_LAYOUT STREQUAL "auto"
     AND CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$"))
    set(PINEWICK_SYSTEM_LAYOUT TRUE)
    set(PINEWICK_PROGRAM_DIR lib/pinewick)
  else()
    set(PINEWICK_SYSTEM_LAYOUT FALSE)
    set(PINEWICK_PROGRAM_DIR pinewick)
  endif()
  message(STATUS "Program folder: ${CMAKE_INSTALL_PREFIX}/${PINEWICK_PROGRAM_DIR}")
]] ALL_COMPONENTS)
