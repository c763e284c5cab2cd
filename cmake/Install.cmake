# What a host developer takes from a build with `cmake --install BUILD
# --prefix DIR`: the module and the host tools in bin/, the public header and
# the IDL it is made from in include/, and the type library in lib/. The
# module carries the same type library as its TYPELIB resource; the separate
# file is for tools that read a .tlb. Everything is built for the tree's one
# architecture.
include(GNUInstallDirs)
install(FILES $<TARGET_FILE:TRV7AudioLevelMeter> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS meterhost makewav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/TRV7AudioLevelMeter.h
              ${PROJECT_SOURCE_DIR}/include/TRV7AudioLevelMeter.idl
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${TRV7_TYPELIB_DIR}/TRV7AudioLevelMeter.tlb DESTINATION ${CMAKE_INSTALL_LIBDIR})

if(TRV7_BUILD_TESTS)
  # The install step puts every one of those files where it says.
  add_test(NAME install.tree
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install-check
                   -P ${CMAKE_CURRENT_LIST_DIR}/InstallCheck.cmake)
  set_tests_properties(install.tree PROPERTIES LABELS unit TIMEOUT 120)
endif()
