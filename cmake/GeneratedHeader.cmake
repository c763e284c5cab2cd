# cmake -DWIDL=... -DFLAGS=... -DIDL_DIR=... -DIDL_NAME=... -DMODE=check|update
#       [-DOUT_DIR=...] -P GeneratedHeader.cmake
# Runs widl on the IDL into a scratch file. check: fails unless widl is silent
# and its header is byte for byte the one kept beside the IDL. update: writes
# it there.
string(REGEX REPLACE "\\.idl$" ".h" header_name "${IDL_NAME}")
if(NOT OUT_DIR)
  set(OUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
set(scratch ${OUT_DIR}/${header_name})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${WIDL} ${FLAGS} -h -o ${scratch} ${IDL_NAME}
                WORKING_DIRECTORY ${IDL_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "widl failed or warned on ${IDL_NAME} (status ${result}):\n${out}${err}")
endif()
if(MODE STREQUAL "update")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${scratch} ${IDL_DIR}/${header_name}
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "wrote ${IDL_DIR}/${header_name}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${scratch} ${IDL_DIR}/${header_name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${IDL_DIR}/${header_name} is not what widl makes of ${IDL_NAME} now "
                        "(the fresh one is ${scratch}): build the target trv7_update_header")
  endif()
endif()
