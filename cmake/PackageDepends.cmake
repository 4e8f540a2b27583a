# Run by cpack on the staging tree before it is packed (CPACK_PRE_BUILD_SCRIPTS):
# the package's Depends, computed by dpkg-shlibdeps from the libraries the
# program and its modules link, followed by those listed by hand.
#
# cpack can run dpkg-shlibdeps itself (CPACK_DEBIAN_PACKAGE_SHLIBDEPS), but
# then it adds an ldconfig call to postinst and postrm for every shared object
# under /usr/lib, and the program's own modules in /usr/lib/pinewick (the web
# engine's, the languages') are private, loaded by path, without a soname: no
# ldconfig cache needs them. Variables set here are what cpack packs with.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(binaries "")
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND binaries "${file}")
    endif()
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "No program in the staging tree '${CPACK_TEMPORARY_DIRECTORY}'")
endif()

# dpkg-shlibdeps wants a debian/control where it runs: an empty one, in a
# folder of its own beside the staging tree.
set(work "${CPACK_TEMPORARY_DIRECTORY}-shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${binaries}
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE substvars
  ERROR_VARIABLE warnings
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${work}")
if(NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies:\n${substvars}${warnings}")
endif()
set(computed "${CMAKE_MATCH_1}")
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${computed}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${computed}")
endif()
