# The interfaces are defined once, in include/TRV7AudioLevelMeter.idl. widl
# compiles it into the type library that the module carries (built for the
# target's architecture) and into the public header. The header is kept in
# include/, so hosts need no IDL compiler; a test proves it is what widl
# makes of the IDL now, and the target trv7_update_header writes it anew.
#
# The IDL imports the platform's "unknwn.idl". Debian's mingw-w64 packages
# ship no IDL files; its Wine development package (libwine-dev) does, and
# widl reads them from where that package installs them (the Windows SDK's
# IDL folder does the same job on Windows: pass TRV7_PLATFORM_IDL_DIR). The
# generated header includes the platform's <unknwn.h>. The type library
# refers to IUnknown in the platform's stdole2.tlb, which Wine and Windows
# provide.

if(DEFINED TRV7_MINGW_PREFIX)
  set(trv7_widl_names ${TRV7_MINGW_PREFIX}-widl widl)
else()
  set(trv7_widl_names widl)
endif()
find_program(TRV7_WIDL NAMES ${trv7_widl_names} REQUIRED)
find_file(TRV7_STDOLE2_TLB stdole2.tlb
          PATHS /usr/lib/i386-linux-gnu/wine/i386-windows
                /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
                "$ENV{SystemRoot}/System32"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(trv7_stdole2_dir ${TRV7_STDOLE2_TLB} DIRECTORY)

find_path(TRV7_PLATFORM_IDL_DIR unknwn.idl
          PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(TRV7_IDL_DIR ${PROJECT_SOURCE_DIR}/include)
set(TRV7_IDL_NAME TRV7AudioLevelMeter.idl)
set(TRV7_IDL_IMPORTS ${TRV7_PLATFORM_IDL_DIR}/unknwn.idl)
# The platform's headers pack the wave format records to 1 byte; widl takes
# no pack pragma into the type library, only a global packing of 2 at the
# least. Every field of those records falls on an even offset, so 2 gives
# them the platform's layout, and the library's own record has no padding
# to lose.
set(TRV7_IDL_FLAGS --nostdinc -I ${TRV7_PLATFORM_IDL_DIR} --win32-align 2 --win64-align 2)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND TRV7_IDL_FLAGS --win64)
else()
  list(APPEND TRV7_IDL_FLAGS --win32)
endif()

# The type library, for the modules' TYPELIB resource. widl runs in include/
# on the bare file name, as for the header, so that its output names no
# build path.
set(TRV7_TYPELIB_DIR ${PROJECT_BINARY_DIR}/idl)
add_custom_command(OUTPUT ${TRV7_TYPELIB_DIR}/TRV7AudioLevelMeter.tlb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TRV7_TYPELIB_DIR}
  COMMAND ${TRV7_WIDL} ${TRV7_IDL_FLAGS} -L ${trv7_stdole2_dir} -t
          -o ${TRV7_TYPELIB_DIR}/TRV7AudioLevelMeter.tlb ${TRV7_IDL_NAME}
  WORKING_DIRECTORY ${TRV7_IDL_DIR}
  DEPENDS ${TRV7_IDL_DIR}/${TRV7_IDL_NAME} ${TRV7_IDL_IMPORTS}
  COMMENT "Compiling the type library from ${TRV7_IDL_NAME}"
  VERBATIM)
add_custom_target(trv7_typelib DEPENDS ${TRV7_TYPELIB_DIR}/TRV7AudioLevelMeter.tlb)

# Writes include/TRV7AudioLevelMeter.h anew from the IDL (the header does not
# depend on the architecture).
add_custom_target(trv7_update_header
  COMMAND ${CMAKE_COMMAND} -DWIDL=${TRV7_WIDL} "-DFLAGS=${TRV7_IDL_FLAGS}"
          -DIDL_DIR=${TRV7_IDL_DIR} -DIDL_NAME=${TRV7_IDL_NAME} -DMODE=update
          -P ${PROJECT_SOURCE_DIR}/cmake/GeneratedHeader.cmake
  VERBATIM)
