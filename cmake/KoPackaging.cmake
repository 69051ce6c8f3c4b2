# What an application outside this tree finds of ko: the CMake package, the pkg-config files
# and the Debian packages. Files for building against ko go to the component dev, the shared
# libraries themselves to runtime.

# CMake package. The major version is the ABI version, so SameMajorVersion accepts exactly the
# builds an application linked against the requested version can load.
install(EXPORT koTargets
  NAMESPACE ko::
  FILE koTargets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ko
  COMPONENT dev)
configure_package_config_file(cmake/koConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/koConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ko)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/koConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/koConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/koConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ko
  COMPONENT dev)

# pkg-config. Requires lists what the public headers and the CMake targets' link interface
# need; libtiff and matio stay behind the shared library (no static archives are built).
set(ko_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KO_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH KO_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH KO_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" KO_PC_PREFIX "${KO_PC_PREFIX}")

# ko_pkg_config(name description requires libraries... [CFLAGS flags...])
function(ko_pkg_config name description requires)
  cmake_parse_arguments(ARG "" "" "CFLAGS" ${ARGN})
  set(KO_PC_NAME ${name})
  set(KO_PC_DESCRIPTION ${description})
  set(KO_PC_REQUIRES ${requires})
  set(KO_PC_LIBS "")
  foreach(library IN LISTS ARG_UNPARSED_ARGUMENTS)
    list(APPEND KO_PC_LIBS "-l$<TARGET_LINKER_FILE_BASE_NAME:${library}>")
  endforeach()
  list(JOIN KO_PC_LIBS " " KO_PC_LIBS)
  set(KO_PC_CFLAGS "")
  foreach(flag IN LISTS ARG_CFLAGS)
    string(APPEND KO_PC_CFLAGS " ${flag}")
  endforeach()
  # The library names carry the configuration's postfix (koImagingd), known at generate time.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ko.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in
    @ONLY)
  set(output ${PROJECT_BINARY_DIR}/pkgconfig/$<CONFIG>/${name}.pc)
  file(GENERATE OUTPUT ${output} INPUT ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  install(FILES ${output} DESTINATION ${ko_pc_dir} COMPONENT dev)
endfunction()

if(KO_GPU_BACKEND STREQUAL "cpu")
  # The public headers of koGpu declare the CUDA runtime of cudacpu, and koGpu links it.
  ko_pkg_config(ko-gpu "ko GPU algorithms over raw host arrays (on cudacpu)" "" koGpu cudacpu)
else()
  set(ko_cuda_cflags "")
  foreach(dir IN LISTS CUDAToolkit_INCLUDE_DIRS)
    list(APPEND ko_cuda_cflags "-I${dir}")
  endforeach()
  ko_pkg_config(ko-gpu "ko GPU algorithms over raw host arrays (CUDA)" "" koGpu
    CFLAGS ${ko_cuda_cflags})
endif()
ko_pkg_config(ko-imaging "ko image model, image processing, import, export and display"
  "ko-gpu Qt5Core Qt5Gui Qt5Widgets" koImaging)
ko_pkg_config(ko-qt "ko Qt 5 widgets for imaging applications" "Qt5Core Qt5Gui Qt5Widgets" koQt)

# Debian packages: cpack (or cpack --preset package) in a build configured with the install
# prefix /usr makes libko<ABI> with the shared libraries and libko-dev with the rest.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ko)
set(CPACK_PACKAGE_VENDOR ko)
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "ko developers <ko@localhost>")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libko${KO_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# CPack puts the project's description in front as the synopsis of both packages.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "\
The shared libraries of ko: koImaging (image model, image processing, TIFF
and MetaImage input and output, false colours, display), koGpu (GPU
algorithms over raw host arrays) and koQt (Qt 5 widgets for imaging
applications).")
# dpkg-shlibdeps names the Debian packages of the libraries ko links; the shlibs file lets
# packages built against ko depend on this one in turn.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libko-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "\
The development files of ko: headers, the CMake package (find_package(ko)),
the pkg-config files ko-imaging, ko-gpu and ko-qt, and the .so links.")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
# The public headers include Qt's, and the CMake package looks Qt up.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qtbase5-dev")

include(CPack)
