# Managed assemblies, compiled with Debian's mcs into the build tree's
# Data/Managed folder, where the player and the tests load them from.
#
#   velto_add_managed_assembly(NAME VeltoEngine
#     SOURCES a.cs b.cs ...          (relative to the calling folder, or absolute)
#     [REFERENCES OtherAssembly ...] (assemblies made by this function)
#     [SYSTEM_REFERENCES System.Core ...]
#     [UNSAFE])
# makes ${VELTO_MANAGED_DIR}/NAME.dll with its debug symbols (NAME.dll.mdb) beside it, and a
# target managed_NAME that builds it.

find_program(VELTO_MCS mcs REQUIRED)
set(VELTO_MANAGED_DIR "${CMAKE_BINARY_DIR}/Data/Managed")

function(velto_add_managed_assembly)
  cmake_parse_arguments(M "UNSAFE" "NAME" "SOURCES;REFERENCES;SYSTEM_REFERENCES" ${ARGN})
  set(output "${VELTO_MANAGED_DIR}/${M_NAME}.dll")
  set(sources "")
  foreach(source IN LISTS M_SOURCES)
    # Generated sources come with their full path in the build tree.
    if(IS_ABSOLUTE "${source}")
      list(APPEND sources "${source}")
    else()
      list(APPEND sources "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    endif()
  endforeach()
  # Debug symbols give script exceptions their file and line; the path map
  # makes those files relative to the source root ("Managed/VeltoEngine/Object.cs"),
  # as the engine's own log lines are, whatever the checkout's path.
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(flags -nologo -target:library -debug -optimize- -sdk:4.5 -warnaserror+ "-out:${output}"
      "-pathmap:${CMAKE_CURRENT_SOURCE_DIR}=${folder}")
  if(M_UNSAFE)
    list(APPEND flags -unsafe)
  endif()
  set(depends "")
  foreach(reference IN LISTS M_REFERENCES)
    list(APPEND flags "-r:${VELTO_MANAGED_DIR}/${reference}.dll")
    list(APPEND depends managed_${reference} "${VELTO_MANAGED_DIR}/${reference}.dll")
  endforeach()
  foreach(reference IN LISTS M_SYSTEM_REFERENCES)
    list(APPEND flags "-r:${reference}.dll")
  endforeach()
  add_custom_command(
    OUTPUT "${output}" "${output}.mdb"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VELTO_MANAGED_DIR}"
    COMMAND ${VELTO_MCS} ${flags} ${sources}
    DEPENDS ${sources} ${depends}
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "mcs ${M_NAME}.dll"
    VERBATIM)
  add_custom_target(managed_${M_NAME} ALL DEPENDS "${output}")
endfunction()
