# A cross build sees only its target's headers and libraries: the mingw-w64
# target root's, the GCC cross toolchain's and the compiler's own. A host
# folder in a search list (/usr/include, /usr/lib) lets whatever host
# packages a machine has decide what the build compiles and links; the i386
# C library's headers there once broke every i686 clang link. The lists are
# the ones the compiler itself printed (-v) when CMake identified it.
set(trv7_target_roots /usr/${TRV7_MINGW_PREFIX} /usr/lib/gcc/${TRV7_MINGW_PREFIX})
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                  OUTPUT_VARIABLE trv7_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND trv7_target_roots ${trv7_resource_dir})
endif()

set(trv7_host_dirs)
foreach(lang C CXX)
  foreach(dir IN LISTS CMAKE_${lang}_IMPLICIT_INCLUDE_DIRECTORIES CMAKE_${lang}_IMPLICIT_LINK_DIRECTORIES)
    get_filename_component(real "${dir}" REALPATH)
    set(inside FALSE)
    foreach(root IN LISTS trv7_target_roots)
      get_filename_component(real_root "${root}" REALPATH)
      string(FIND "${real}/" "${real_root}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      list(APPEND trv7_host_dirs "${dir}")
    endif()
  endforeach()
endforeach()
if(trv7_host_dirs)
  list(REMOVE_DUPLICATES trv7_host_dirs)
  list(JOIN trv7_host_dirs "\n  " trv7_host_dirs_text)
  message(FATAL_ERROR "The ${TRV7_MINGW_PREFIX} compilers search folders outside the target's "
          "(${trv7_target_roots}):\n  ${trv7_host_dirs_text}")
endif()
