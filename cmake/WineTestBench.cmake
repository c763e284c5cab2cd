# The test bench: GoogleTest cross-built from Debian's source package, and
# CTest running every Windows test program under Wine in a private prefix
# inside the build tree.

set(TRV7_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TRV7_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# 64-bit programs start in the 64-bit loader itself rather than through the
# 32-bit one, which would only hand them over to it.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(TRV7_WINE wine64 PATHS /usr/lib/wine REQUIRED)
else()
  find_program(TRV7_WINE wine REQUIRED)
endif()
find_program(TRV7_WINESERVER wineserver PATHS /usr/lib/wine REQUIRED)

set(TRV7_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The prefix matches the programs under test: a 64-bit one for x86_64 builds
# (which also runs 32-bit programs), a 32-bit one otherwise.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TRV7_WINEARCH win64)
else()
  set(TRV7_WINEARCH win32)
endif()
configure_file(${PROJECT_SOURCE_DIR}/scripts/wine-run.sh.in
               ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TRV7_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRV7_WINE_RUN})

# One prefix per test run: made fresh before the first test, and its
# wineserver (only that one) stopped after the last.
add_test(NAME wine.prefix.create COMMAND ${TRV7_WINE_RUN} --create-prefix)
set_tests_properties(wine.prefix.create PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
add_test(NAME wine.prefix.stop COMMAND ${TRV7_WINE_RUN} --stop-server)
set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)

set(TRV7_ALLOWED_IMPORTS
  kernel32.dll user32.dll gdi32.dll advapi32.dll ole32.dll oleaut32.dll
  version.dll msvcrt.dll shell32.dll shlwapi.dll winmm.dll comctl32.dll
  comdlg32.dll olepro32.dll quartz.dll ntdll.dll)

# Fails when a binary imports a DLL that Windows does not ship (a shared
# libstdc++, libgcc or winpthread would mean the static runtime link broke).
function(trv7_check_imports target)
  add_test(NAME ${target}.imports
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-imports.sh
                   ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}> ${TRV7_ALLOWED_IMPORTS})
  set_tests_properties(${target}.imports PROPERTIES LABELS imports)
endfunction()

# trv7_add_test(NAME SOURCES ... [LIBS ...] [DEPENDS targets...] [ARGS ...]
#               [RESOURCE_LOCK names...] [GUI] [NO_GTEST])
# One Windows test program, run by CTest under Wine. GUI programs run on
# the X display CTest was given, or under their own xvfb-run when none is.
# DEPENDS names helper modules that the program loads at run time.
function(trv7_add_test name)
  cmake_parse_arguments(T "GUI;NO_GTEST" "" "SOURCES;LIBS;DEPENDS;ARGS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE trv7_includes ${T_LIBS})
  if(NOT T_NO_GTEST)
    target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main trv7_testcommon)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_GUI)
    set(command ${TRV7_WINE_RUN} --gui $<TARGET_FILE:${name}>)
    set(labels "unit;gui")
  else()
    set(command ${name})
    set(labels unit)
  endif()
  add_test(NAME ${name} COMMAND ${command} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  set(runs ${name})
  # Every test must hold in any order: a twin run shuffles the program's
  # tests, once, so that the order changes while the time stays that of one
  # run.
  if(NOT T_NO_GTEST)
    add_test(NAME ${name}.shuffled COMMAND ${command} ${T_ARGS} --gtest_shuffle)
    set_tests_properties(${name}.shuffled PROPERTIES LABELS "shuffled;${labels}")
    list(APPEND runs ${name}.shuffled)
  endif()
  # The twins share the program's files and system state, so they never
  # overlap.
  set_tests_properties(${runs} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                       WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                       RESOURCE_LOCK "${name};${T_RESOURCE_LOCK}")
  trv7_check_imports(${name})
endfunction()

# trv7_add_test_module(NAME SOURCES ... [DEF file] [LIBS ...] [SUFFIX .dll])
# A helper DLL that tests load: a test module, a page library, a DLL that
# carries only a version resource.
function(trv7_add_test_module name)
  cmake_parse_arguments(M "" "DEF;SUFFIX" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES} ${M_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(M_SUFFIX)
    set_target_properties(${name} PROPERTIES SUFFIX ${M_SUFFIX})
  endif()
  target_link_libraries(${name} PRIVATE trv7_includes ${M_LIBS})
  # As for the module: export lists name entry points undecorated, which
  # matches their 32-bit stdcall symbols and the 64-bit ones alike.
  if(MINGW)
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
  endif()
  trv7_check_imports(${name})
endfunction()
