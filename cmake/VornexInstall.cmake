# Install rules: the vornex binary, its manual page, the public headers, the static library
# of every layer and a CMake package, so that find_package(vornex) gives the imported
# target vornex::vornex (all the layers) and one target per layer (vornex::common,
# vornex::label, vornex::codecs, vornex::access, vornex::camera, vornex::driver).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORNEX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vornex)
set(VORNEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornex)

# The public headers, each installed under its subsystem folder so that
# #include "label/tev.h" works with include/vornex as include directory. A header that
# starts including another one of ours must be listed here too; the install test compiles
# every installed header on its own and fails when one is missing.
set(VORNEX_PUBLIC_HEADERS
    common/base.h
    label/tev.h
    access/ry.h
    access/gif_files.h
    access/picture_keywords.h
    convert/convert.h
    decoders/hfd.h
    decoders/clementine.h
    decoders/gif.h
    camera/zan.h)
foreach(header ${VORNEX_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
          DESTINATION ${VORNEX_INSTALL_INCLUDEDIR}/${folder}
          COMPONENT development)
endforeach()
# The C face, <vornex/vornex.h>: valid C99, and the headers above for C++.
install(FILES ${PROJECT_SOURCE_DIR}/include/vornex/vornex.h
        DESTINATION ${VORNEX_INSTALL_INCLUDEDIR}
        COMPONENT development)
list(APPEND VORNEX_PUBLIC_HEADERS vornex.h)

# pkg-config's vornex: the C face and every layer library, for programs built without CMake.
set(VORNEX_PC_LIBS "-lvornex_driver -lvornex_camera -lvornex_access -lvornex_codecs")
string(APPEND VORNEX_PC_LIBS " -lvornex_label -lvornex_common -ljpeg -lstdc++ -lm")
file(RELATIVE_PATH VORNEX_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/vornex.pc.in ${PROJECT_BINARY_DIR}/vornex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornex.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

get_property(vornex_layer_targets GLOBAL PROPERTY VORNEX_LAYER_TARGETS)
install(TARGETS ${vornex_layer_targets} vornex_library
        EXPORT vornexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${VORNEX_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vornex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/man/vornex.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
set(VORNEX_INSTALLED_PROGRAMS vornex)
# The label checker, with its own manual page, goes beside the converter.
if(TARGET tevcheck)
  install(TARGETS tevcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  list(APPEND VORNEX_INSTALLED_PROGRAMS tevcheck)
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/tevcheck.1)
    install(FILES ${PROJECT_SOURCE_DIR}/man/tevcheck.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  endif()
endif()

# Everything that is installed, for make install to build alone.
add_custom_target(vornex_installed)
add_dependencies(vornex_installed ${vornex_layer_targets} ${VORNEX_INSTALLED_PROGRAMS})

install(EXPORT vornexTargets
        NAMESPACE vornex::
        DESTINATION ${VORNEX_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vornexConfig.cmake
                              INSTALL_DESTINATION ${VORNEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornexConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornexConfig.cmake
              ${PROJECT_BINARY_DIR}/vornexConfigVersion.cmake
        DESTINATION ${VORNEX_INSTALL_CMAKEDIR}
        COMPONENT development)

# The install test: installs this build into a scratch prefix, then configures, builds and
# runs the small project of tests/install/consumer against the installed package.
if(VORNEX_TESTS)
  set(VORNEX_CONSUMER_CXX_FLAGS "")
  set(VORNEX_CONSUMER_LINK_FLAGS "")
  if(VORNEX_SANITIZE)
    # The installed library is instrumented, so the program that links it must be too.
    set(VORNEX_CONSUMER_CXX_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all")
    set(VORNEX_CONSUMER_LINK_FLAGS "-fsanitize=address,undefined")
  endif()
  string(REPLACE ";" "," header_list "${VORNEX_PUBLIC_HEADERS}")
  string(REPLACE ";" "," program_list "${VORNEX_INSTALLED_PROGRAMS}")
  string(REPLACE ";" "," library_list "${vornex_layer_targets}")
  add_test(NAME install.FindPackageAndLink
           COMMAND ${CMAKE_COMMAND}
                   -DVORNEX_BUILD_DIR=${PROJECT_BINARY_DIR}
                   -DVORNEX_SCRATCH=${PROJECT_BINARY_DIR}/install-test
                   -DVORNEX_CONSUMER_SOURCE=${PROJECT_SOURCE_DIR}/tests/install/consumer
                   -DVORNEX_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                   -DVORNEX_C_COMPILER=${CMAKE_C_COMPILER}
                   -DVORNEX_C_CONSUMER=${PROJECT_SOURCE_DIR}/tests/install/print_keyword.c
                   -DVORNEX_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                   -DVORNEX_WERROR=${VORNEX_WERROR}
                   "-DVORNEX_CXX_FLAGS=${VORNEX_CONSUMER_CXX_FLAGS}"
                   "-DVORNEX_LINK_FLAGS=${VORNEX_CONSUMER_LINK_FLAGS}"
                   -DVORNEX_PUBLIC_HEADERS=${header_list}
                   -DVORNEX_PROGRAMS=${program_list}
                   "-DVORNEX_LIBRARIES=${library_list}"
                   -P ${PROJECT_SOURCE_DIR}/tests/install/run_install_test.cmake)
  set_tests_properties(install.FindPackageAndLink PROPERTIES
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                       TIMEOUT 300)
endif()
