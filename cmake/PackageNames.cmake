# The libraries' names in the installed package (Oxbow::NAME), for both machines. A unit
# has the same name on either machine, so that one project builds for both. Inside this
# tree each library gets its name as an alias as well (oxbow_library), so that the
# toolkit's own programs link the names a user's project links; cmake/Install.cmake exports
# the libraries by them.

# target | name in the package | umbrella header | folder of its headers
set(OXBOW_PACKAGE_UNITS
  "oxbow_kernel|Kernel|Kernel.h|kernel"
  "oxbow_heapguard|HeapGuard|HeapGuard.h|memguard"
  "oxbow_lockedalloc|LockedAlloc|LockedAlloc.h|memguard"
  "oxbow_queue|Queue|Queue.h|queue"
  "oxbow_pipe|OxPipe|OxPipe.h|pipe"
  "oxbow_comdrv|ComDrv|ComDrv.h|serial"
  "oxbow_commpipe|CommPipe|CommPipe.h|serial"
  "oxbow_oxprint|OxPrint|OxPrint.h|printer"
  "oxbow_popup|OxPopup|OxPopup.h|popup")

# The contract and the run time both machines share (Runtime.h is the portable programs'
# umbrella header).
set(OXBOW_PACKAGE_SHARED
  "oxbow_port|Port||port"
  "oxbow_runtime|Runtime|Runtime.h|runtime"
  "oxbow_pc|PC||")

# Each machine's own libraries; oxbow_machine is the whole machine every program links.
set(OXBOW_PACKAGE_VIRTUALPC
  "oxbow_hosttools|HostTools||hosttools"
  "oxbow_virtualpc_cpu|VirtualPCCpu||virtualpc/cpu"
  "oxbow_virtualpc_panel|VirtualPCPanel||virtualpc/panel"
  "oxbow_virtualpc_devices|VirtualPCDevices||virtualpc/devices"
  "oxbow_virtualpc_bios|VirtualPCBios||virtualpc/bios"
  "oxbow_virtualpc_dos|VirtualPCDos||virtualpc/dos"
  "oxbow_virtualpc_runtime|VirtualPCRuntime||virtualpc/runtime"
  "oxbow_virtualpc_host|VirtualPCHost||virtualpc/host"
  "oxbow_machine|VirtualPC|VirtualPC.h|")
set(OXBOW_PACKAGE_REALPC
  "oxbow_realpc_cpu|RealPCCpu||realpc/cpu"
  "oxbow_realpc_devices|RealPCDevices||realpc/devices"
  "oxbow_realpc_runtime|RealPCRuntime||realpc/runtime"
  "oxbow_realpc_start|RealPCStart||realpc/start"
  "oxbow_machine|RealPC||")

# oxbow_package_name(TARGET OUT): the target's name in the package, or "" when it has none.
function(oxbow_package_name target out)
  set(${out} "" PARENT_SCOPE)
  foreach(entry IN LISTS OXBOW_PACKAGE_UNITS OXBOW_PACKAGE_SHARED OXBOW_PACKAGE_VIRTUALPC OXBOW_PACKAGE_REALPC)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 entry_target)
    if(entry_target STREQUAL target)
      list(GET fields 1 name)
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# oxbow_name_in_package(TARGET): Oxbow::NAME as an alias of the target, for a unit, and
# the unit in OXBOW_UNITS (the names oxbow_add_program's messages list).
function(oxbow_name_in_package target)
  oxbow_package_name(${target} name)
  if(name AND NOT TARGET Oxbow::${name})
    add_library(Oxbow::${name} ALIAS ${target})
    foreach(entry IN LISTS OXBOW_PACKAGE_UNITS)
      if(entry MATCHES "^${target}\\|")
        set_property(GLOBAL APPEND PROPERTY OXBOW_UNITS ${name})
      endif()
    endforeach()
  endif()
endfunction()
