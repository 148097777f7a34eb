# oxbow_add_program: one Oxbow program for the machine the build is for, from the one call
# a project makes for both machines. Installed with the package (find_package(Oxbow)
# includes it) and used by the toolkit's own programs.
#
#   oxbow_add_program(NAME DOS_NAME DOSNAME SOURCES source... [LIBS library...])
#
# NAME is the CMake target. On the virtual PC it is the Linux program NAME; on the real PC
# the DOS executable DOSNAME.EXE, with DOSNAME.MAP (the linker's map: every function's
# offset in the code segment) and DOSNAME.elf (the same image with its symbols) beside it.
# DOSNAME is checked on both machines, so that a project that builds on one builds on the
# other: 1 to 8 letters, digits, _ or -, without an extension. LIBS names the units the
# program calls (Oxbow::Kernel, Oxbow::OxPipe, ...) and any library of the project's own;
# the machine itself is always linked.
#
# Variables it reads (set by the package, or by this tree's build files):
#   OXBOW_MACHINE          VirtualPC or RealPC
#   OXBOW_MACHINE_TARGET   the machine's library
#   OXBOW_UNITS            the units there are, for messages (else the global property)

# oxbow_check_dos_name(CALLER NAME OUT): NAME in upper case, or a configure error naming it.
function(oxbow_check_dos_name caller name out)
  if(name STREQUAL "")
    message(FATAL_ERROR "${caller}: no DOS_NAME: give the program's DOS file name, DOS_NAME NAME "
                        "(1 to 8 letters, digits, _ or -; the file is NAME.EXE)")
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_-]+$" OR name MATCHES "^.........")
    message(FATAL_ERROR "${caller}: DOS_NAME '${name}' is not an 8.3 DOS file name: 1 to 8 letters, digits, "
                        "_ or -, without an extension (the program becomes NAME.EXE)")
  endif()
  string(TOUPPER "${name}" upper)
  set(${out} ${upper} PARENT_SCOPE)
endfunction()

function(oxbow_add_program name)
  cmake_parse_arguments(A "" "DOS_NAME" "SOURCES;LIBS" ${ARGN})
  set(caller "oxbow_add_program(${name})")
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${caller}: unknown arguments '${A_UNPARSED_ARGUMENTS}' "
                        "(it takes DOS_NAME, SOURCES and LIBS)")
  endif()
  oxbow_check_dos_name("${caller}" "${A_DOS_NAME}" dos_name)
  if(NOT A_SOURCES)
    message(FATAL_ERROR "${caller}: no SOURCES")
  endif()
  if(NOT OXBOW_MACHINE MATCHES "^(VirtualPC|RealPC)$" OR NOT TARGET "${OXBOW_MACHINE_TARGET}")
    message(FATAL_ERROR "${caller}: no Oxbow machine to build for: call find_package(Oxbow) first")
  endif()
  # A unit this installation lacks is named now, not as a missing target when generating.
  set(units "${OXBOW_UNITS}")
  if(NOT DEFINED OXBOW_UNITS)
    get_property(units GLOBAL PROPERTY OXBOW_UNITS)
  endif()
  foreach(library IN LISTS A_LIBS)
    if(library MATCHES "^Oxbow::" AND NOT TARGET ${library})
      list(JOIN units ", " known)
      message(FATAL_ERROR "${caller}: this Oxbow installation has no ${library} for the ${OXBOW_MACHINE}; "
                          "its units are ${known}")
    endif()
  endforeach()

  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${OXBOW_MACHINE_TARGET})
  set_target_properties(${name} PROPERTIES OXBOW_DOS_NAME ${dos_name})
  if(OXBOW_MACHINE STREQUAL "RealPC")
    # The link step (oxbow_use_dos_linker) writes the .EXE as the target's file.
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${dos_name} SUFFIX .EXE
      LINK_DEPENDS "${OXBOW_DOS_LINKER_SCRIPT};${OXBOW_DOS_LINK_STEP}"
      ADDITIONAL_CLEAN_FILES "$<TARGET_FILE_DIR:${name}>/${dos_name}.elf;$<TARGET_FILE_DIR:${name}>/${dos_name}.MAP")
  endif()
endfunction()

# oxbow_use_dos_linker(LINKER_SCRIPT LINK_STEP): the real PC's executables, linked in this
# directory and below: ld with the DOS executable's linker script, through the link step
# that turns the image into the .EXE and says by how much a program too big missed.
macro(oxbow_use_dos_linker linker_script link_step)
  set(OXBOW_DOS_LINKER_SCRIPT "${linker_script}")
  set(OXBOW_DOS_LINK_STEP "${link_step}")
  find_program(OXBOW_LD NAMES ld REQUIRED)
  find_program(OXBOW_OBJCOPY NAMES objcopy REQUIRED)
  find_program(OXBOW_NM NAMES nm REQUIRED)
  find_program(OXBOW_SH NAMES sh REQUIRED)
  foreach(_oxbow_language C CXX)
    set(CMAKE_${_oxbow_language}_LINK_EXECUTABLE
        "\"${OXBOW_SH}\" \"${link_step}\" <TARGET> \"${OXBOW_OBJCOPY}\" \"${OXBOW_NM}\" \"${OXBOW_LD}\" -m elf_i386 --no-check-sections --gc-sections -z noexecstack -T \"${linker_script}\" <LINK_FLAGS> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group")
  endforeach()
endmacro()
