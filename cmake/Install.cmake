# Installs the toolkit as a library: the static libraries, the headers under include/oxbow/
# and a CMake package, so that another project writes
#
#   find_package(Oxbow REQUIRED)
#   target_link_libraries(app PRIVATE Oxbow::Kernel Oxbow::OxPipe)
#
# Included at the end of the top-level CMakeLists, when every folder has defined its
# targets.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OXBOW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Oxbow)
set(OXBOW_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/oxbow)

# target | name in the package | umbrella header | folder of its headers
set(oxbow_installed_units
  "oxbow_hosttools|HostTools||hosttools"
  "oxbow_runtime|Runtime||runtime"
  "oxbow_virtualpc_cpu|VirtualPCCpu||virtualpc/cpu"
  "oxbow_virtualpc_panel|VirtualPCPanel||virtualpc/panel"
  "oxbow_virtualpc_devices|VirtualPCDevices||virtualpc/devices"
  "oxbow_virtualpc_bios|VirtualPCBios||virtualpc/bios"
  "oxbow_virtualpc_dos|VirtualPCDos||virtualpc/dos"
  "oxbow_virtualpc_runtime|VirtualPCRuntime||virtualpc/runtime"
  "oxbow_virtualpc_host|VirtualPCHost||virtualpc/host"
  "oxbow_port|Port||port"
  "oxbow_pc|PC||"
  "oxbow_machine|VirtualPC|VirtualPC.h|"
  "oxbow_kernel|Kernel|Kernel.h|kernel"
  "oxbow_heapguard|HeapGuard|HeapGuard.h|memguard"
  "oxbow_lockedalloc|LockedAlloc|LockedAlloc.h|memguard"
  "oxbow_queue|Queue|Queue.h|queue"
  "oxbow_pipe|OxPipe|OxPipe.h|pipe"
  "oxbow_comdrv|ComDrv|ComDrv.h|serial"
  "oxbow_commpipe|CommPipe|CommPipe.h|serial"
  "oxbow_oxprint|OxPrint|OxPrint.h|printer"
  "oxbow_popup|OxPopup|OxPopup.h|popup")

# Every target of the package must reach its users' compile: the task switch is hand-made
# and shadow stacks would refuse it.
target_compile_options(oxbow_machine INTERFACE -fcf-protection=none)
# Libraries built with a sanitizer need its run time in every program that links them.
if(OXBOW_SANITIZE)
  target_link_options(oxbow_machine INTERFACE $<INSTALL_INTERFACE:-fsanitize=${OXBOW_SANITIZE}>)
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
  if(folder)
    list(APPEND oxbow_header_folders ${folder})
  endif()
  if(umbrella)
    install(FILES ${PROJECT_SOURCE_DIR}/include/oxbow/${umbrella} DESTINATION ${OXBOW_INSTALL_HEADERDIR})
  endif()
  if(target STREQUAL "oxbow_machine")
    install(FILES ${PROJECT_SOURCE_DIR}/include/oxbow/Runtime.h DESTINATION ${OXBOW_INSTALL_HEADERDIR})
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
        EXPORT OxbowTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${OXBOW_INSTALL_HEADERDIR} ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT OxbowTargets NAMESPACE Oxbow:: DESTINATION ${OXBOW_INSTALL_CMAKEDIR})

list(JOIN OXBOW_COMPONENTS ", " OXBOW_COMPONENTS_TEXT)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OxbowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OxbowConfig.cmake
  INSTALL_DESTINATION ${OXBOW_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OxbowConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OxbowConfig.cmake ${PROJECT_BINARY_DIR}/OxbowConfigVersion.cmake
        DESTINATION ${OXBOW_INSTALL_CMAKEDIR})
