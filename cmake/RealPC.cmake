# The real PC's build helpers: the same oxbow_library and oxbow_add_program calls as the
# virtual PC's (cmake/Oxbow.cmake), so that the kernel, the units and the programs are built
# for DOS from their own folders' lists. oxbow_machine is the real PC (realpc/).

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
include(${CMAKE_CURRENT_LIST_DIR}/PackageNames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/OxbowProgram.cmake)
set(OXBOW_MACHINE RealPC)
set(OXBOW_MACHINE_TARGET oxbow_machine)
oxbow_use_dos_linker(${PROJECT_SOURCE_DIR}/realpc/start/dos_exe.ld ${PROJECT_SOURCE_DIR}/realpc/start/dos_link.sh)

# The contract's headers take the real processor's parts (port/machine/cpu.h): every compile
# that includes them, the package's users' too, defines OXBOW_REAL_PC.
target_compile_definitions(oxbow_port INTERFACE OXBOW_REAL_PC)

# oxbow_library(NAME SOURCES ... [LIBS ...]): a unit as a static library of 16-bit code.
function(oxbow_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  oxbow_name_in_package(${name})
endfunction()

# oxbow_dos_program(TARGET DOSNAME DIR SOURCES ... LIBS ...): DOSNAME.EXE in the build's
# DIR (the DOS test programs, which the runner finds there).
function(oxbow_dos_program target exe dir)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  oxbow_add_program(${target} DOS_NAME ${exe} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${dir})
endfunction()
