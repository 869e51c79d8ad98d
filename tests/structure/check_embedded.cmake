# Configures tests/structure/embedded, a parent project that adds vornex with
# add_subdirectory, in SCRATCH. Run with cmake -DVORNEX_SOURCE_DIR=... -DSCRATCH=...
# -DCXX_COMPILER=... -DC_COMPILER=... -P check_embedded.cmake
foreach(var VORNEX_SOURCE_DIR SCRATCH)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND}
                        -S ${VORNEX_SOURCE_DIR}/tests/structure/embedded -B ${SCRATCH}
                        -DVORNEX_SOURCE_DIR=${VORNEX_SOURCE_DIR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                        -DCMAKE_C_COMPILER=${C_COMPILER}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the parent project failed (${status}):\n${out}\n${err}")
endif()
message(STATUS "vornex as a part of a parent project: libraries and programs only")
