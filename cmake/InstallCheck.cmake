# cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake: installs the
# build tree into an empty PREFIX and fails unless each file a host
# developer needs is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
foreach(file bin/TRV7AudioLevelMeter.ax bin/meterhost.exe bin/makewav.exe
             include/TRV7AudioLevelMeter.h include/TRV7AudioLevelMeter.idl
             lib/TRV7AudioLevelMeter.tlb)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "cmake --install left out ${file}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(LENGTH installed count)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "cmake --install put more than the host's files in place: ${installed}")
endif()
message(STATUS "installed: ${installed}")
