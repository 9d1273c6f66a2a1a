# Writes OUTPUT, a C++ source holding every *.shader file of SOURCE_DIR
# (RELATIVE_DIR from the source root) as a raw string literal; FUNCTION names
# the function returning them, declared in HEADER. Called through
# velto_embed_shader_texts (Tools/DataBuilder/CMakeLists.txt).
file(GLOB shaders RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.shader")
list(SORT shaders)
set(body "")
foreach(name IN LISTS shaders)
  file(READ "${SOURCE_DIR}/${name}" text)
  string(APPEND body "    {\"${name}\", R\"velto_shader(${text})velto_shader\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${RELATIVE_DIR}; do not edit.\n#include \"${HEADER}\"\n\nconst std::vector<std::pair<std::string, std::string>>& ${FUNCTION}()\n{\n    static const std::vector<std::pair<std::string, std::string>> sources = {\n${body}    };\n    return sources;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
