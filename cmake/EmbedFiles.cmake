# Turns files into byte arrays: for each file a symbol <prefix>_<name> and
# <prefix>_<name>_size, the name made of the file name with non-identifier
# characters replaced by "_".
function(pinewick_embed_files output prefix)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DPREFIX=${prefix} "-DFILES=${ARGN}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/EmbedFilesScript.cmake
    VERBATIM)
endfunction()
