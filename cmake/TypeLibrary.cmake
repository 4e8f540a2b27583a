# pinewick_type_library(<output> <xml>...): one introspection description
# holding the interfaces of every given description, written at configure
# time and again whenever one of them changes.
function(pinewick_type_library output)
  set(interfaces "")
  foreach(xml ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${xml})
    file(READ ${xml} text)
    string(REGEX MATCH "  <interface .*</interface>" interface "${text}")
    if(NOT interface)
      message(FATAL_ERROR "${xml} describes no interface")
    endif()
    string(APPEND interfaces "${interface}\n")
  endforeach()
  file(WRITE ${output}.tmp
"<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"
 \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">
<node>
${interfaces}</node>
")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.tmp)
endfunction()
