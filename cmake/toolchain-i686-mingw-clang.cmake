# Cross-compiles for 32-bit Windows with clang.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TRV7_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwClangToolchain.cmake)
