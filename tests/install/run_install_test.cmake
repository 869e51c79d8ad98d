# Installs a built vornex tree into a scratch prefix, checks what was installed, then
# configures, builds and runs tests/install/consumer against the installed package.
# Run with cmake -P and the -D values that cmake/VornexInstall.cmake passes.
cmake_minimum_required(VERSION 3.20)

foreach(var VORNEX_BUILD_DIR VORNEX_SCRATCH VORNEX_CONSUMER_SOURCE VORNEX_CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(prefix ${VORNEX_SCRATCH}/prefix)
set(consumer_build ${VORNEX_SCRATCH}/consumer-build)
file(REMOVE_RECURSE ${VORNEX_SCRATCH})
file(MAKE_DIRECTORY ${VORNEX_SCRATCH})

function(run_step what)
  execute_process(COMMAND ${ARGN}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# DESTDIR from the caller's environment would move the files away from the prefix.
unset(ENV{DESTDIR})
run_step("installing into ${prefix}" ${CMAKE_COMMAND} --install ${VORNEX_BUILD_DIR} --prefix ${prefix})

# Every program comes with its manual page.
set(expected)
string(REPLACE "," ";" programs "${VORNEX_PROGRAMS}")
foreach(program ${programs})
  list(APPEND expected bin/${program} share/man/man1/${program}.1)
endforeach()
string(REPLACE "," ";" headers "${VORNEX_PUBLIC_HEADERS}")
foreach(header ${headers})
  list(APPEND expected include/vornex/${header})
endforeach()
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE package_files ${prefix}/*/vornexConfig.cmake)
if(NOT package_files)
  message(FATAL_ERROR "the package file was not installed")
endif()
# Every layer's static library.
string(REPLACE "," ";" libraries "${VORNEX_LIBRARIES}")
if(NOT libraries)
  message(FATAL_ERROR "VORNEX_LIBRARIES is not set")
endif()
foreach(library ${libraries})
  file(GLOB_RECURSE found ${prefix}/*/lib${library}.a)
  if(NOT found)
    message(FATAL_ERROR "the static library lib${library}.a was not installed")
  endif()
endforeach()

run_step("configuring the consumer" ${CMAKE_COMMAND}
         -S ${VORNEX_CONSUMER_SOURCE} -B ${consumer_build}
         -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_CXX_COMPILER=${VORNEX_CXX_COMPILER}
         -DCMAKE_BUILD_TYPE=${VORNEX_BUILD_TYPE}
         -DVORNEX_WERROR=${VORNEX_WERROR}
         "-DCMAKE_CXX_FLAGS=${VORNEX_CXX_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${VORNEX_LINK_FLAGS}")
run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer_build})
run_step("running the consumer" ${consumer_build}/print_keyword)

set(want "TARGET_NAME = MOON, LINES = 2\n")
if(NOT step_output STREQUAL want)
  message(FATAL_ERROR "print_keyword wrote \"${step_output}\", expected \"${want}\"")
endif()

# The same program in C99 on the C face, built with the flags pkg-config gives.
find_program(pkg_config pkg-config)
if(pkg_config AND DEFINED VORNEX_C_CONSUMER)
  file(GLOB_RECURSE pc_files ${prefix}/*/pkgconfig/vornex.pc)
  if(NOT pc_files)
    message(FATAL_ERROR "vornex.pc was not installed")
  endif()
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run_step("asking pkg-config" ${pkg_config} --cflags --libs vornex)
  string(STRIP "${step_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(c_flags UNIX_COMMAND "${VORNEX_CXX_FLAGS} ${VORNEX_LINK_FLAGS}")
  set(c_program ${VORNEX_SCRATCH}/print_keyword_c)
  run_step("building the C consumer" ${VORNEX_C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic
           -Werror ${c_flags} ${VORNEX_C_CONSUMER} -o ${c_program} ${pc_flags})
  run_step("running the C consumer" ${c_program})
  if(NOT step_output STREQUAL want)
    message(FATAL_ERROR "print_keyword_c wrote \"${step_output}\", expected \"${want}\"")
  endif()
  message(STATUS "the C program built with pkg-config's flags runs: ${step_output}")
endif()
message(STATUS "installed package builds and runs: ${step_output}")
file(REMOVE_RECURSE ${VORNEX_SCRATCH})
