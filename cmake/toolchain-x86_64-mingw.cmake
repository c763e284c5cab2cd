# Cross-compiles for 64-bit Windows with mingw-w64's posix thread-model
# compilers, so that test programs can use std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRV7_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TRV7_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRV7_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TRV7_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP      ${TRV7_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TRV7_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
