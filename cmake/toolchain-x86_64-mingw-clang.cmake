# Cross-compiles for 64-bit Windows with clang.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRV7_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwClangToolchain.cmake)
