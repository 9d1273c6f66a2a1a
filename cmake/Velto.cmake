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
endfunction()

# Test code (test programs and their support libraries): -O1 with line tables
# compiles in half the time of -O2 -g, and under ASan+UBSan -Og compiles the
# large test bodies in up to half the time of -O1 again; the engine code they
# test keeps the tree's own flags.
if(VELTO_SANITIZE STREQUAL "address")
  set(VELTO_TEST_OPTIMIZE -Og)
else()
  set(VELTO_TEST_OPTIMIZE -O1)
endif()
function(velto_test_defaults target)
  velto_target_defaults(${target})
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${VELTO_TEST_OPTIMIZE};-g1>")
endfunction()

# velto_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [THREADED] [MONO] [GL] [WHOLE])
#   LABELS: further ctest labels of the program's tests.
#   THREADED: also built and run under ThreadSanitizer in CI.
#   MONO: hosts the managed runtime; never built in sanitizer trees.
#   GL: renders through Mesa. Still runs under ASan+UBSan, but without leak
#   checking: once llvmpipe rasterises, its worker threads leave dynamic TLS
#   blocks that LeakSanitizer reports as leaks. Also run as a whole (below).
#   WHOLE: besides one process per case, the program runs once as a whole
#   (entry NAME.whole, label "whole").
set_property(GLOBAL PROPERTY VELTO_SANITIZABLE_TESTS "")
set_property(GLOBAL PROPERTY VELTO_THREADED_TESTS "")
function(velto_add_test name)
  cmake_parse_arguments(T "THREADED;MONO;GL;WHOLE" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
  if(environment)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS "${labels}")
  endif()
  # State one case leaves for the next (cleaned-up names, remembered lookups,
  # devices made one after another) shows only in one process.
  if(T_GL OR T_WHOLE)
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
