# The native 32-bit x86 build of the meter core (its benchmark, its unit
# tests) on the 64-bit Debian host: Clang with -m32 against Debian's i386
# libraries (libebur128-dev:i386, lib32stdc++-12-dev). SSE2 is the floor, as
# in the module's 32-bit build: every translation unit, the benchmark and the
# byte primitives included, does its arithmetic in SSE registers (only the
# i386 calling convention still hands a returned double over on the x87
# stack) and takes the SSE2 paths of the filters, so the figures measure the
# code the 32-bit module runs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(flags "-m32 -msse2 -mfpmath=sse")
# Clang looks for the kernel's headers (asm/) of a 32-bit build under the
# i386 multiarch folder, which only linux-libc-dev:i386 fills (gcc-multilib
# links them to /usr/include/asm). Without either it takes the amd64 ones
# after everything else, as GCC's -m32 does: the x86 headers serve both
# word sizes.
if(NOT EXISTS /usr/include/asm AND NOT EXISTS /usr/include/i386-linux-gnu/asm)
  string(APPEND flags " -idirafter /usr/include/x86_64-linux-gnu")
endif()
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config finds the i386 .pc files only; the host's x86_64 ones would
# hand the linker 64-bit libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
