# Writes OUTPUT, a C++ source holding every *.shader file of SOURCE_DIR as a
# raw string literal, so the data builder needs no source tree at run time.
# FUNCTION names the function returning them, declared in HEADER (by default
# the built-in shader library's).
if(NOT DEFINED FUNCTION)
  set(FUNCTION GetBuiltinShaderSources)
endif()
if(NOT DEFINED HEADER)
  set(HEADER Tools/DataBuilder/BuiltinResourceContent.h)
endif()
get_filename_component(folder "${SOURCE_DIR}" NAME)
file(GLOB shaders RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.shader")
list(SORT shaders)
set(body "")
foreach(name IN LISTS shaders)
  file(READ "${SOURCE_DIR}/${name}" text)
  string(APPEND body "    {\"${name}\", R\"velto_shader(${text})velto_shader\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from Tools/DataBuilder/${folder}; do not edit.\n#include \"${HEADER}\"\n\nconst std::vector<std::pair<std::string, std::string>>& ${FUNCTION}()\n{\n    static const std::vector<std::pair<std::string, std::string>> sources = {\n${body}    };\n    return sources;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
