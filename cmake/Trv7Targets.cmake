# Project-wide compile and link settings, and the helper that turns each
# source folder into one static library.

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0601 WINVER=0x0601)
endif()
if(MSVC)
  # MSVC and clang-cl link the runtime statically through the /MT family.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  add_compile_options(/W4)
  if(TRV7_WARNINGS_AS_ERRORS)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra)
  if(TRV7_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
  if(TRV7_SANITIZE AND WIN32)
    # Trap mode needs no runtime library, so nothing extra is imported.
    add_compile_options(-fsanitize=undefined -fsanitize-undefined-trap-on-error)
  elseif(TRV7_SANITIZE)
    # Natively the sanitizers bring their runtime: every fault is reported
    # with its place, and the first one ends the program.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(TRV7_SANITIZE_THREAD AND NOT WIN32)
    # The thread sanitizer has a tree of its own: it cannot share one with
    # the address sanitizer.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(WIN32)
    # Everything links its C and C++ runtime statically: the module and the
    # test programs may import only DLLs that Windows itself ships.
    # Clang's MinGW driver takes the C++ runtime's from -static and flags
    # -static-libstdc++ as unused.
    add_link_options(-static -static-libgcc $<$<CXX_COMPILER_ID:GNU>:-static-libstdc++>)
  endif()
endif()

# Headers are included relative to src/ ("support/CDSFSimpleBuffer.h") or to
# include/ for the public host headers.
add_library(trv7_includes INTERFACE)
target_include_directories(trv7_includes INTERFACE
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)

# trv7_area_library(NAME [LIBS ...] [EXCEPT file.cpp ...]): a static library
# of every .cpp in the calling folder but those EXCEPT names (a library of
# their own); an interface library while the folder has none yet.
function(trv7_area_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCEPT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excepted IN LISTS A_EXCEPT)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excepted})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC trv7_includes ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE trv7_includes ${A_LIBS})
  endif()
endfunction()
