# Shared by the clang toolchain files: Debian's clang and lld for the
# mingw-w64 target named by TRV7_MINGW_PREFIX, on the headers and libraries
# of the installed GCC cross toolchain (posix thread model), whose C++ runtime
# and libgcc the programs link. Clang cannot find them by itself: it looks
# for a numbered GCC version folder, and Debian's is called "12-posix".
set(CMAKE_SYSTEM_NAME Windows)

# The target's root is clang's system root. Without one, clang takes the
# folders above its own (/usr/include, /usr/lib) for the target's too, and a
# host package's headers there decide what compiles: with the i386 C
# library's installed, libstdc++ finds <sys/single_threaded.h> and every
# i686 program that uses it fails to link.
set(CMAKE_SYSROOT /usr/${TRV7_MINGW_PREFIX})

set(CMAKE_C_COMPILER   clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET   ${TRV7_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TRV7_MINGW_PREFIX})
set(CMAKE_RC_COMPILER  ${TRV7_MINGW_PREFIX}-windres)
set(CMAKE_AR           ${TRV7_MINGW_PREFIX}-ar)
set(CMAKE_RANLIB       ${TRV7_MINGW_PREFIX}-ranlib)
set(CMAKE_OBJDUMP      ${TRV7_MINGW_PREFIX}-objdump)

# The GCC cross compiler says where its runtime lives.
execute_process(COMMAND ${TRV7_MINGW_PREFIX}-gcc-posix -print-libgcc-file-name
                OUTPUT_VARIABLE trv7_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE trv7_gcc_result)
if(NOT trv7_gcc_result EQUAL 0 OR NOT EXISTS "${trv7_libgcc}")
  message(FATAL_ERROR "${TRV7_MINGW_PREFIX}-gcc-posix is needed for its C++ runtime")
endif()
get_filename_component(TRV7_GCC_LIBDIR "${trv7_libgcc}" DIRECTORY)
set(trv7_cxx_include ${TRV7_GCC_LIBDIR}/include/c++)

# GCC's libstdc++ keeps its thread-local variables (std::call_once's) in
# emulated TLS; clang code must reach them the same way.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT
    "-femulated-tls -stdlib++-isystem ${trv7_cxx_include} -stdlib++-isystem ${trv7_cxx_include}/${TRV7_MINGW_PREFIX} -stdlib++-isystem ${trv7_cxx_include}/backward")
# -pthread: libstdc++ of the posix thread model calls winpthreads.
set(trv7_link_flags "-fuse-ld=lld -L${TRV7_GCC_LIBDIR} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT    ${trv7_link_flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${trv7_link_flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${trv7_link_flags})

# Clang also links from the folders in LIBRARY_PATH when the target has the
# host's processor, as x86_64 has; they are the host's (GCC's cross
# compilers pass them over). The configure checks link without them, and so
# does every link of the build.
unset(ENV{LIBRARY_PATH})
foreach(trv7_lang C CXX)
  set(CMAKE_${trv7_lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env --unset=LIBRARY_PATH)
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${TRV7_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
