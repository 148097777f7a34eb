# Installs the toolkit for the machine this tree builds: the static libraries, the headers
# under include/oxbow/ and a CMake package, so that another project writes
#
#   find_package(Oxbow REQUIRED)
#   oxbow_add_program(relay DOS_NAME RELAY SOURCES relay.cpp LIBS Oxbow::Kernel Oxbow::OxPipe)
#
# and builds its program for the virtual PC, or with the real PC's toolchain as a DOS
# executable. Both trees install into one prefix side by side:
#
#   lib/cmake/Oxbow/             OxbowConfig.cmake (picks the machine), oxbow_add_program,
#                                each machine's file and exported targets, the real PC's
#                                toolchain file
#   lib/                         the virtual PC's libraries
#   lib/oxbow-realpc/            the real PC's libraries, linker script and link step
#   include/oxbow/               the umbrella headers, the contract, the run time and the
#                                units (the same from both trees), and each machine's own
#
# Included at the end of the top-level CMakeLists, when every folder has defined its
# targets.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OXBOW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Oxbow)
set(OXBOW_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/oxbow)
if(OXBOW_REALPC)
  set(machine RealPC)
  set(OXBOW_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/oxbow-realpc)
  set(oxbow_installed_units ${OXBOW_PACKAGE_UNITS} ${OXBOW_PACKAGE_SHARED} ${OXBOW_PACKAGE_REALPC})
else()
  set(machine VirtualPC)
  set(OXBOW_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(oxbow_installed_units ${OXBOW_PACKAGE_UNITS} ${OXBOW_PACKAGE_SHARED} ${OXBOW_PACKAGE_VIRTUALPC})
  # Every target of the package must reach its users' compile: the task switch is hand-made
  # and shadow stacks would refuse it.
  target_compile_options(oxbow_machine INTERFACE -fcf-protection=none)
  # Libraries built with a sanitizer need its run time in every program that links them.
  if(OXBOW_SANITIZE)
    target_link_options(oxbow_machine INTERFACE $<INSTALL_INTERFACE:-fsanitize=${OXBOW_SANITIZE}>
                        $<INSTALL_INTERFACE:${OXBOW_SANITIZER_LINK_OPTIONS}>)
  endif()
endif()

# The link interface as the build has it, rewritten for the installed package:
# - CLI11 is used by source files only, so its headers are not needed by users;
# - host libraries found by absolute path (ncursesw and its companions) are looked up
#   again by name on the user's machine (the package stays relocatable): the package's
#   configuration gathers them in Oxbow::HostLibraries.
set(OXBOW_HOST_LIBRARY_NAMES "")
function(oxbow_rewrite_link_interface target)
  get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT items)
    return()
  endif()
  set(rewritten "")
  set(needs_host_libraries FALSE)
  foreach(item IN LISTS items)
    if(item STREQUAL "CLI11::CLI11")
      list(APPEND rewritten "$<BUILD_INTERFACE:${item}>")
    elseif(IS_ABSOLUTE "${item}" AND EXISTS "${item}")
      get_filename_component(file "${item}" NAME_WE)
      string(REGEX REPLACE "^lib" "" name "${file}")
      list(APPEND OXBOW_HOST_LIBRARY_NAMES ${name})
      list(APPEND rewritten "$<BUILD_INTERFACE:${item}>")
      set(needs_host_libraries TRUE)
    else()
      list(APPEND rewritten "${item}")
    endif()
  endforeach()
  if(needs_host_libraries)
    list(APPEND rewritten "$<INSTALL_INTERFACE:Oxbow::HostLibraries>")
  endif()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${rewritten}")
  list(REMOVE_DUPLICATES OXBOW_HOST_LIBRARY_NAMES)
  set(OXBOW_HOST_LIBRARY_NAMES "${OXBOW_HOST_LIBRARY_NAMES}" PARENT_SCOPE)
endfunction()

set(oxbow_export_targets "")
set(oxbow_header_folders "")
set(OXBOW_COMPONENTS "")
set(OXBOW_UNIT_NAMES "")
foreach(entry IN LISTS oxbow_installed_units)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 1 name)
  list(GET fields 2 umbrella)
  list(GET fields 3 folder)
  set_property(TARGET ${target} PROPERTY EXPORT_NAME ${name})
  oxbow_rewrite_link_interface(${target})
  list(APPEND oxbow_export_targets ${target})
  list(APPEND OXBOW_COMPONENTS ${name})
  if(entry IN_LIST OXBOW_PACKAGE_UNITS)
    list(APPEND OXBOW_UNIT_NAMES ${name})
  endif()
  if(folder)
    list(APPEND oxbow_header_folders ${folder})
  endif()
  if(umbrella)
    install(FILES ${PROJECT_SOURCE_DIR}/include/oxbow/${umbrella} DESTINATION ${OXBOW_INSTALL_HEADERDIR})
  endif()
endforeach()

list(REMOVE_DUPLICATES oxbow_header_folders)

# The real headers keep their paths from the repository root (include/oxbow/kernel/kernel.h),
# so the includes between them resolve as in the tree. A unit's internal.h is its own.
foreach(folder IN LISTS oxbow_header_folders)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
          DESTINATION ${OXBOW_INSTALL_HEADERDIR}/${folder}
          FILES_MATCHING PATTERN "*.h" PATTERN "internal.h" EXCLUDE)
endforeach()

# include/oxbow for the includes between the headers and for "Kernel.h"; include for
# <oxbow/Kernel.h>.
install(TARGETS ${oxbow_export_targets}
        EXPORT Oxbow${machine}Targets
        ARCHIVE DESTINATION ${OXBOW_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${OXBOW_INSTALL_HEADERDIR} ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT Oxbow${machine}Targets NAMESPACE Oxbow:: DESTINATION ${OXBOW_INSTALL_CMAKEDIR})

# The machine's part of the package; the configuration and the helper are the same from
# both trees.
list(JOIN OXBOW_COMPONENTS ", " OXBOW_COMPONENTS_TEXT)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/Oxbow${machine}.cmake.in
  ${PROJECT_BINARY_DIR}/Oxbow${machine}.cmake
  INSTALL_DESTINATION ${OXBOW_INSTALL_CMAKEDIR}
  PATH_VARS OXBOW_INSTALL_LIBDIR)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OxbowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OxbowConfig.cmake
  INSTALL_DESTINATION ${OXBOW_INSTALL_CMAKEDIR})
# Both machines share the package: the configuration picks the machine, not the pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OxbowConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/OxbowConfig.cmake ${PROJECT_BINARY_DIR}/OxbowConfigVersion.cmake
              ${PROJECT_BINARY_DIR}/Oxbow${machine}.cmake ${PROJECT_SOURCE_DIR}/cmake/OxbowProgram.cmake
        DESTINATION ${OXBOW_INSTALL_CMAKEDIR})
if(OXBOW_REALPC)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/realpc-toolchain.cmake DESTINATION ${OXBOW_INSTALL_CMAKEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/realpc/start/dos_exe.ld DESTINATION ${OXBOW_INSTALL_LIBDIR})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/realpc/start/dos_link.sh DESTINATION ${OXBOW_INSTALL_LIBDIR})
endif()
