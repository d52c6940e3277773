# Compiles the page scripts in: each src/bridge/js/NAME.js becomes the string
# tevani::bridge::scripts::NAME in a generated source file.
function(tevani_embed_scripts target)
  set(output ${CMAKE_BINARY_DIR}/generated/bridge_scripts.cpp)
  set(content "// Generated from src/bridge/js by cmake/embed_scripts.cmake.\n#include <string_view>\n\nnamespace tevani::bridge::scripts {\n")
  foreach(script ${ARGN})
    get_filename_component(name ${script} NAME_WE)
    file(READ ${script} text)
    string(APPEND content "extern const std::string_view ${name};\nconst std::string_view ${name} = R\"js(${text})js\";\n\n")
    set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  endforeach()
  string(APPEND content "}  // namespace tevani::bridge::scripts\n")
  # Written through a copy so that an unchanged result does not rebuild.
  file(WRITE ${output}.in "${content}")
  configure_file(${output}.in ${output} COPYONLY)
  target_sources(${target} PRIVATE ${output})
endfunction()
