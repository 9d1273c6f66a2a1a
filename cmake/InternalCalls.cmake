# Internal-call registration generated from a table at build time.
#
#   velto_generate_internal_calls(TABLE table.txt OUTPUT_DIR dir REGISTRATION FunctionName
#     SOURCES_VAR var [TARGET name] [ENGINE_ENTRY])
# runs velto-internal-calls on the table, writing into OUTPUT_DIR one source
# per generated file the table names, InternalCallRegistrations.h and
# FunctionName.cpp (with RegisterEngineInternalCalls when ENGINE_ENTRY). The
# generated sources are returned in var. A table that fails its checks (rows
# per class, names given twice, ...) fails the build. TARGET names a custom
# target that generates them, for a library defined in another folder to
# depend on.
function(velto_generate_internal_calls)
  cmake_parse_arguments(G "ENGINE_ENTRY" "TABLE;OUTPUT_DIR;REGISTRATION;SOURCES_VAR;TARGET" "" ${ARGN})
  get_filename_component(table "${G_TABLE}" ABSOLUTE)
  # The file names come from the table's third column, so a new one needs a
  # fresh configure: editing the table triggers it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  file(STRINGS "${table}" rows REGEX "^VeltoEngine\\.")
  set(files "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^[^ \t]+[ \t]+[^ \t]+[ \t]+([A-Za-z0-9_]+)")
      list(APPEND files "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(outputs "${G_OUTPUT_DIR}/InternalCallRegistrations.h" "${G_OUTPUT_DIR}/${G_REGISTRATION}.cpp")
  foreach(file IN LISTS files)
    list(APPEND outputs "${G_OUTPUT_DIR}/${file}.cpp")
  endforeach()
  set(entry "")
  if(G_ENGINE_ENTRY)
    set(entry --engine-entry)
  endif()
  file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${table}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND velto-internal-calls "${table}" "${G_OUTPUT_DIR}" ${G_REGISTRATION} ${entry}
    DEPENDS "${table}" velto-internal-calls
    COMMENT "Internal calls from ${shown}"
    VERBATIM)
  if(G_TARGET)
    add_custom_target(${G_TARGET} DEPENDS ${outputs})
  endif()
  set(${G_SOURCES_VAR} ${outputs} PARENT_SCOPE)
endfunction()
