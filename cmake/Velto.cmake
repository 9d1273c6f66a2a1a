# Shared build settings and the helpers every folder uses.

include(GoogleTest)
find_package(GTest REQUIRED)

# Math code relies on exact IEEE results: no contraction into FMA, no fast-math.
# Log lines carry source paths relative to the source root: the compiler sees
# absolute paths, or with ccache paths relative to the build folder.
file(RELATIVE_PATH VELTO_SOURCE_FROM_BUILD "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" VELTO_SOURCE_FROM_BUILD "${VELTO_SOURCE_FROM_BUILD}")
set(VELTO_COMMON_FLAGS -ffp-contract=off -fno-fast-math
    "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=" "-fmacro-prefix-map=${VELTO_SOURCE_FROM_BUILD}/=")

# mold links in a fraction of the default linker's time; g++ takes it by name.
find_program(VELTO_MOLD mold)
if(VELTO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
set(VELTO_WARNING_FLAGS -Wall -Wextra)
if(VELTO_WERROR)
  list(APPEND VELTO_WARNING_FLAGS -Werror)
endif()

if(VELTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(VELTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VELTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELTO_SANITIZE must be '', 'address' or 'thread'")
endif()

function(velto_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELTO_COMMON_FLAGS} ${VELTO_WARNING_FLAGS})
  velto_unity(${target})
endfunction()

# Unity builds (VELTO_UNITY, on by default): a target's C++ sources compile
# in batches, one compiler run per batch, so the headers they share (the
# engine's own, GoogleTest's and GoogleMock's) are parsed once a batch rather
# than once a file: a cold build of a tree takes a fraction of the CPU time.
# Every target of ours takes part (velto_target_defaults), so files keep their
# file-local names distinct: a name defined in two anonymous namespaces of one
# batch does not compile, and a file-local macro is #undef'd at its end. The
# batch files include the sources by their
# path under the source root (not CMake's own UNITY_BUILD, whose batch files
# name them by absolute path), so a fresh clone at another path hashes alike
# and hits the compiler cache. A source that cannot share a batch sets the
# source property SKIP_UNITY_BUILD_INCLUSION; a target sets VELTO_UNITY OFF to
# leave batches altogether. Sources with flags of their own and generated ones
# compile alone. -DVELTO_UNITY=OFF compiles every file on its own (quicker
# when iterating on one file).
option(VELTO_UNITY "Compile each target's sources in batches (unity build)" ON)
# 16 sources a batch: a cold build of the default tree took 20% less CPU for
# the targets that had more than one batch of 8 (the headers a batch shares are
# parsed once for more sources), while a change to one source recompiles at
# most 16.
set(VELTO_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
set_property(GLOBAL PROPERTY VELTO_UNITY_TARGETS "")
define_property(TARGET PROPERTY VELTO_UNITY BRIEF_DOCS "OFF: the target's sources compile one by one"
  FULL_DOCS "See cmake/Velto.cmake, velto_unity_batches.")

function(velto_unity target)
  set_property(GLOBAL APPEND PROPERTY VELTO_UNITY_TARGETS ${target})
endfunction()

# Called last (the top CMakeLists.txt), once every folder has added its sources.
function(velto_unity_batches)
  if(NOT VELTO_UNITY)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VELTO_UNITY_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    get_target_property(wanted ${target} VELTO_UNITY)
    if(NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(bindir ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    set(kept "")
    set(batchable "")
    foreach(src IN LISTS sources)
      if(src MATCHES "\\$<")
        list(APPEND kept "${src}")
        continue()
      endif()
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${abs}")
      string(FIND "${abs}/" "${CMAKE_BINARY_DIR}/" in_build)
      set(alone FALSE)
      if(NOT abs MATCHES "\\.(cpp|cc|cxx)$" OR rel MATCHES "^\\.\\./" OR in_build EQUAL 0)
        set(alone TRUE)
      else()
        foreach(property SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                         INCLUDE_DIRECTORIES)
          get_source_file_property(value "${abs}" DIRECTORY "${dir}" ${property})
          if(value AND NOT value STREQUAL "NOTFOUND")
            set(alone TRUE)
          endif()
        endforeach()
      endif()
      if(alone)
        list(APPEND kept "${abs}")
      else()
        list(APPEND batchable "${rel}")
      endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()
    set(batches "")
    set(index 0)
    while(count GREATER 0)
      set(take ${VELTO_UNITY_BATCH})
      if(take GREATER count)
        set(take ${count})
      endif()
      list(SUBLIST batchable 0 ${take} batch)
      if(take LESS count)
        list(SUBLIST batchable ${take} -1 batchable)
      endif()
      math(EXPR count "${count} - ${take}")
      set(text "// Generated by cmake/Velto.cmake (velto_unity_batches): one compile for these sources.\n")
      foreach(rel IN LISTS batch)
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(file "${bindir}/velto_unity/${target}_${index}.cpp")
      # Rewritten only when it changes, so a new configure rebuilds nothing.
      file(WRITE "${file}.new" "${text}")
      file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
      file(REMOVE "${file}.new")
      list(APPEND batches "${file}")
      math(EXPR index "${index} + 1")
    endwhile()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
    # A TEST_F fixture in an anonymous namespace of an included .cpp reads to
    # GCC as if it came from a header; within a batch that warning is noise.
    set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS
                                                                                  -Wno-subobject-linkage)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  endforeach()
endfunction()

# velto_path_definitions(TARGET NAME VALUE [NAME VALUE]...)
# Paths a program finds things by at run time (the data folder, a program it
# runs, the source tree). They are absolute and differ from clone to clone, so
# each is defined in a small generated source (NAME names a const char array)
# instead of a -D value, which would enter the compiler-cache key of every
# unit of the target and make a fresh clone elsewhere compile it all anew.
# VALUE may hold generator expressions.
function(velto_path_definitions target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    set(base "${CMAKE_CURRENT_BINARY_DIR}/velto_paths/${target}_${name}")
    file(GENERATE OUTPUT "${base}.h" CONTENT
      "// Generated by velto_path_definitions.\n#pragma once\nextern const char velto_path_${name}[];\n")
    file(GENERATE OUTPUT "${base}.cpp" CONTENT
      "// Generated by velto_path_definitions.\n#include \"${target}_${name}.h\"\nconst char velto_path_${name}[] = \"${value}\";\n")
    target_sources(${target} PRIVATE "${base}.cpp")
    target_compile_definitions(${target} PRIVATE ${name}=velto_path_${name})
    target_compile_options(${target} PRIVATE "SHELL:-include ${base}.h")
  endwhile()
endfunction()

# Test code (test programs and their support libraries) compiles at -O0 with
# line tables: the test bodies' assertions and fixtures compiled in 25-50% less
# CPU than at -O1 (14% less than -Og under ASan+UBSan), and the work the tests
# exercise is the engine's, which keeps the tree's own flags. Warnings that only
# the optimizer finds (maybe-uninitialized and the like) are still looked for
# in the engine's code in every tree.
set(VELTO_TEST_OPTIMIZE -O0)
function(velto_test_defaults target)
  velto_target_defaults(${target})
  velto_unity(${target})
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${VELTO_TEST_OPTIMIZE};-g1>")
endfunction()

# velto_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [THREADED] [MONO] [GL] [WHOLE] [ISOLATED])
#   LABELS: further ctest labels of the program's tests.
#   THREADED: also built and run under ThreadSanitizer in CI.
#   MONO: hosts the managed runtime; never built in sanitizer trees.
#   GL: renders through Mesa. Still runs under ASan+UBSan, but without leak
#   checking: once llvmpipe rasterises, its worker threads leave dynamic TLS
#   blocks that LeakSanitizer reports as leaks. Also run as a whole (below).
#   WHOLE: besides one process per case, the program runs once as a whole
#   (entry NAME.whole, label "whole").
#   ISOLATED: its cases rely on a process of their own (counters, registries
#   and fixtures that live once a process), so the sanitizer trees, which run
#   other programs once as a whole, keep a process per case for it.
# A process per case: a program on velto_test_main starts once and forks each
# case (one entry NAME.isolated; Tests/Common/TestMain.cpp), except under
# TSan, where a fork costs more than a start and each case is an entry that
# starts the program (as for a program with a main of its own).
# velto_add_isolated_run(ENTRY PROGRAM [ARGS ...] [LABELS ...] [ENVIRONMENT ...])
#   One ctest entry running every case of PROGRAM (a velto_test_main program)
#   in a process of its own: a process start per case without the program's
#   start-up and ctest's bookkeeping each time.
function(velto_add_isolated_run entry program)
  cmake_parse_arguments(I "" "" "ARGS;LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${entry}.isolated COMMAND ${program} ${I_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(environment VELTO_FORK_EACH_CASE=1 ${I_ENVIRONMENT})
  set_tests_properties(${entry}.isolated PROPERTIES LABELS "${I_LABELS};isolated" ENVIRONMENT "${environment}")
endfunction()

set_property(GLOBAL PROPERTY VELTO_SANITIZABLE_TESTS "")
set_property(GLOBAL PROPERTY VELTO_THREADED_TESTS "")
function(velto_add_test name)
  cmake_parse_arguments(T "THREADED;MONO;GL;WHOLE;ISOLATED" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_MONO AND (NOT VELTO_WITH_MONO OR NOT VELTO_SANITIZE STREQUAL ""))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  velto_test_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  set(labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY VELTO_THREADED_TESTS ${name})
  endif()
  if(T_MONO)
    list(APPEND labels mono)
  else()
    set_property(GLOBAL APPEND PROPERTY VELTO_SANITIZABLE_TESTS ${name})
  endif()
  set(environment "")
  if(T_GL)
    list(APPEND labels gl)
    if(VELTO_SANITIZE STREQUAL "address")
      set(environment "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
    endif()
  endif()
  # The sanitizer trees run a program once as a whole: a process start under
  # ASan or TSan costs a fifth of a second, more than most cases, and every
  # case still runs, a report following the failing case's name. The default
  # tree keeps a process per case, so what separates cases is still tested;
  # there state one case leaves for the next (cleaned-up names, remembered
  # lookups, devices made one after another) shows only in the whole run.
  set(per_case TRUE)
  set(whole FALSE)
  if(T_GL OR T_WHOLE)
    set(whole TRUE)
  endif()
  if(T_ISOLATED AND VELTO_SANITIZE STREQUAL "address")
    set(whole FALSE)
  elseif(NOT VELTO_SANITIZE STREQUAL "" AND NOT T_ISOLATED)
    set(per_case FALSE)
    set(whole TRUE)
  endif()
  set(properties LABELS "${labels}")
  if(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  # A program on velto_test_main forks its cases from one start (entry
  # NAME.isolated) where a start costs more than a fork, which is everywhere
  # but under TSan; a case still runs in a process of its own.
  if(per_case AND "velto_test_main" IN_LIST T_LIBS AND NOT VELTO_SANITIZE STREQUAL "thread")
    velto_add_isolated_run(${name} ${name} LABELS "${labels}" ENVIRONMENT ${environment})
  elseif(per_case)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ${properties})
  endif()
  if(whole)
    add_test(NAME ${name}.whole COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}.whole PROPERTIES LABELS "${labels};whole")
    if(environment)
      set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endif()
endfunction()

# Aggregate targets so sanitizer trees build only what they run.
function(velto_finish_test_groups)
  get_property(sanitizable GLOBAL PROPERTY VELTO_SANITIZABLE_TESTS)
  get_property(threaded GLOBAL PROPERTY VELTO_THREADED_TESTS)
  add_custom_target(velto_sanitizable_tests)
  add_custom_target(velto_threaded_tests)
  if(sanitizable)
    add_dependencies(velto_sanitizable_tests ${sanitizable})
  endif()
  if(threaded)
    add_dependencies(velto_threaded_tests ${threaded})
  endif()
endfunction()
