# What `cmake --install` puts beside the solver library (solver/): the program
# and its manual page, and the files by which other projects find the library, through CMake's
# find_package(Korvane) or through pkg-config. The version in all of them is
# the project's.
include(CMakePackageConfigHelpers)

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# With a shared solver, the installed program finds it beside itself.
if(BUILD_SHARED_LIBS)
  file(RELATIVE_PATH korvane_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(korvane PROPERTIES INSTALL_RPATH "$ORIGIN/${korvane_bin_to_lib}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/driver/korvane.1 ${PROJECT_BINARY_DIR}/korvane.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(korvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)
install(EXPORT KorvaneTargets
  NAMESPACE Korvane::
  FILE KorvaneTargets.cmake
  DESTINATION ${korvane_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake
  INSTALL_DESTINATION ${korvane_cmake_dir})
# Before 1.0 a new minor version may break callers.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  DESTINATION ${korvane_cmake_dir})

# The .pc file finds the prefix from its own place, so that it holds for the
# prefix chosen at install time (cmake --install --prefix) as well.
set(korvane_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${korvane_pc_dir}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "korvane.pc wants CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH korvane_pc_to_prefix "/${korvane_pc_dir}" "/")
string(REGEX REPLACE "/$" "" korvane_pc_to_prefix "${korvane_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/korvane.pc.in ${PROJECT_BINARY_DIR}/korvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvane.pc DESTINATION ${korvane_pc_dir})
