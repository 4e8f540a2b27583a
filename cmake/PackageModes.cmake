# Run by cpack on the staging tree before it is packed (CPACK_PRE_BUILD_SCRIPTS):
# directories 0755, files 0644, executables 0755, none writable but by the
# owner, so a build under a strict umask packs the same modes.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  message(FATAL_ERROR "No staging tree at '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${CPACK_TEMPORARY_DIRECTORY}"
  COMMAND_ERROR_IS_FATAL ANY)
