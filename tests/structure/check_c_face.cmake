# Runs the C program on the C face and the C++ program that prints the same records'
# layout from the C++ headers: both must succeed and print the same layout.
# Run with cmake -DC_PROGRAM=... -DCXX_PROGRAM=... -P check_c_face.cmake
foreach(var C_PROGRAM CXX_PROGRAM)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
execute_process(COMMAND ${C_PROGRAM} RESULT_VARIABLE c_status OUTPUT_VARIABLE c_layout
                ERROR_VARIABLE c_err)
if(NOT c_status EQUAL 0)
  message(FATAL_ERROR "${C_PROGRAM} failed (${c_status}): ${c_err}")
endif()
execute_process(COMMAND ${CXX_PROGRAM} RESULT_VARIABLE cxx_status OUTPUT_VARIABLE cxx_layout)
if(NOT cxx_status EQUAL 0)
  message(FATAL_ERROR "${CXX_PROGRAM} failed (${cxx_status})")
endif()
if(NOT c_layout STREQUAL cxx_layout)
  message(FATAL_ERROR "the C declarations lay the records out differently:\nC:\n${c_layout}\n"
                      "C++:\n${cxx_layout}")
endif()
message(STATUS "the C face matches the C++ headers")
