# Shared by the toolchain files: mingw-w64's posix thread-model compilers
# for the target named by TRV7_MINGW_PREFIX, so test programs can use
# std::thread.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${TRV7_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRV7_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TRV7_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP      ${TRV7_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TRV7_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
