# The real PC's build helpers: the same oxbow_library and oxbow_program calls as the
# virtual PC's (cmake/Oxbow.cmake), so that the kernel, the units and the programs are built
# for DOS from their own folders' lists. oxbow_machine is the real PC (realpc/).

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# No frame pointer, and the stack kept aligned to 4 bytes, not 16: nothing on DOS walks the
# frames or needs aligned vectors, and task stacks are small. A frame pointer costs three
# instructions and four bytes of stack in every call (gcc keeps it at -Os for i386), the
# alignment up to twelve bytes and two instructions more.
add_compile_options(-fomit-frame-pointer -mpreferred-stack-boundary=2)
set(OXBOW_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/realpc/start/dos_exe.ld)
find_program(OXBOW_LD NAMES ld REQUIRED)
find_program(OXBOW_OBJCOPY NAMES objcopy REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${OXBOW_LD} -m elf_i386 --no-check-sections --gc-sections -z noexecstack -T ${OXBOW_DOS_LINKER_SCRIPT} -Map=<TARGET>.map -o <TARGET> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group")

# oxbow_library(NAME SOURCES ... [LIBS ...]): a unit as a static library of 16-bit code.
function(oxbow_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# DOS names have eight characters at most: the one table of the programs' names.
set(OXBOW_DOS_NAMES prodcons:PRODCONS windemo:WINDEMO rscdemo:RSCDEMO queuedemo:QUEUEDMO
                    keydemo:KEYDEMO popdemo:POPDEMO printdemo:PRINTDMO quillterm:QUILLTRM)

# oxbow_dos_program(TARGET 8.3-NAME DIR SOURCES ... LIBS ...): NAME.EXE in the build's DIR.
function(oxbow_dos_program target exe dir)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} oxbow_machine)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${exe}.elf
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${dir}
                        LINK_DEPENDS ${OXBOW_DOS_LINKER_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${OXBOW_OBJCOPY} -O binary ${CMAKE_BINARY_DIR}/${dir}/${exe}.elf ${CMAKE_BINARY_DIR}/${dir}/${exe}.EXE
    COMMENT "DOS executable ${dir}/${exe}.EXE")
endfunction()

# oxbow_program(NAME SOURCES ... LIBS ...): a program of the toolkit as build-dos/demos/NAME/NAME.EXE.
function(oxbow_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  foreach(pair ${OXBOW_DOS_NAMES})
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 program)
    list(GET parts 1 exe)
    if(program STREQUAL name)
      oxbow_dos_program(${name} ${exe} demos/${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${name} has no DOS name in OXBOW_DOS_NAMES (cmake/RealPC.cmake)")
endfunction()
