# The native build: the platform-neutral meter core with the byte primitives
# it copies through, its unit tests (with
# GoogleTest built from Debian's source package) and, with Clang, its
# libFuzzer targets. CTest runs the unit tests and each fuzzer for
# TRV7_FUZZ_SECONDS.

# The one default of the fuzzing time: scripts/test.sh and scripts/fuzz.sh
# take it unless told otherwise.
set(TRV7_FUZZ_SECONDS 30 CACHE STRING "How long CTest runs each fuzzer, in seconds")
set(TRV7_FUZZERS OFF)
if(TRV7_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(TRV7_FUZZERS ON)
endif()

# Third-party test code is added before our own flags so that it keeps its own.
if(TRV7_BUILD_TESTS)
  enable_testing()
  set(TRV7_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TRV7_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# libebur128, the loudness meter's peer reference: its tests and its
# benchmark measure against it (scripts/packages.sh installs it; the module
# never links it).
if(TRV7_BUILD_BENCH AND TRV7_SANITIZE)
  message(FATAL_ERROR "TRV7_BUILD_BENCH needs a tree without TRV7_SANITIZE")
endif()
if(TRV7_BUILD_TESTS OR TRV7_BUILD_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EBUR128 IMPORTED_TARGET libebur128)
  if(NOT EBUR128_FOUND)
    message(FATAL_ERROR "libebur128 (Debian's libebur128-dev) is missing: the loudness tests measure "
                        "against it. bash scripts/setup.sh installs it.")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Trv7Targets.cmake)
if(TRV7_FUZZERS)
  # The code the fuzzers reach carries libFuzzer's coverage counters; only
  # the fuzzers themselves link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# trv7_add_native_test(NAME SOURCES ... [LIBS ...]): one GoogleTest program.
# Allocations beyond 2 GiB fail, as they would in the 32-bit module, and a
# failed allocation returns null instead of ending the program, so that the
# tests of a store that cannot be had run here too.
function(trv7_add_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE trv7_includes ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "unit;native"
    ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=2048")
endfunction()

# trv7_add_fuzzer(NAME SOURCES ... [LIBS ...]): a libFuzzer target, run by
# CTest for TRV7_FUZZ_SECONDS from its seeds in tests/fuzz/seeds/NAME. New
# inputs it finds stay in the build tree, crash inputs under fuzz-crashes/.
function(trv7_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE trv7_includes ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(crashes ${CMAKE_BINARY_DIR}/fuzz-crashes)
  file(MAKE_DIRECTORY ${corpus} ${crashes})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${TRV7_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 -artifact_prefix=${crashes}/${name}-
                   ${corpus} ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "fuzz;native")
endfunction()

add_subdirectory(src/platform/ipp)
add_subdirectory(src/meter/core)
if(TRV7_BUILD_TESTS)
  add_subdirectory(tests/meter)
endif()
if(TRV7_FUZZERS)
  add_subdirectory(tests/fuzz)
endif()
# The loudness meter against libebur128, run by hand (bench/README.md).
if(TRV7_BUILD_BENCH)
  add_executable(loudness_bench bench/LoudnessBench.cpp)
  target_link_libraries(loudness_bench PRIVATE trv7_includes trv7_meter_core PkgConfig::EBUR128)
endif()
