# Shared build helpers.

find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/PackageNames.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/OxbowProgram.cmake)
# The toolkit's programs (oxbow_add_program) are built for the virtual PC.
set(OXBOW_MACHINE VirtualPC)
set(OXBOW_MACHINE_TARGET oxbow_machine)

# oxbow_library(NAME SOURCES ... [LIBS ...])
# One static library per unit or platform concern; sources include from the repository root.
function(oxbow_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  # Every include is from the repository root.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  # Every program that links a unit binds its calls into the host libraries at load time.
  # Bound lazily, the first call through each PLT slot runs the dynamic linker's resolver on
  # the caller's stack, and the resolver saves the whole extended register state there (up
  # to about 2.7 KiB with AVX-512): on a task's stack, or in its reserve below the counted
  # block when the platform's halt or wait makes its first host call.
  target_link_options(${name} INTERFACE -Wl,-z,now)
  oxbow_name_in_package(${name})
endfunction()

# oxbow_test(NAME SOURCES ... [LIBS ...] [TIMEOUT seconds] [ALONE])
# A GoogleTest program whose cases CTest discovers and runs one per process, since a booted
# virtual PC and the kernel's tables exist once per process. It links the shared test
# support (tests/support), unless ALONE: a test of one piece on stand-ins of its own.
function(oxbow_test name)
  cmake_parse_arguments(A "ALONE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  if(NOT A_ALONE)
    target_link_libraries(${name} PRIVATE oxbow_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(TARGET oxbow_test_scratch)
    target_link_libraries(${name} PRIVATE oxbow_test_scratch)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  # Names without the printed parameter: a parameter printed as its bytes (a struct holding
  # pointers) would make the name change from build to build. Parameterised suites name
  # their cases with a name generator instead.
  # The suite's temporary folder and its fixture (tests/CMakeLists.txt).
  set(scratch)
  if(OXBOW_TEST_SCRATCH)
    set(scratch ENVIRONMENT "TMPDIR=${OXBOW_TEST_SCRATCH}" FIXTURES_REQUIRED oxbow_scratch)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${A_TIMEOUT} ${scratch})
endfunction()

# oxbow_program(NAME SOURCES ... LIBS ...): a test program that exists only on the virtual PC
# (the toolkit's programs for both machines use oxbow_add_program).
function(oxbow_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

include(GoogleTest)


# oxbow_dos16_binary(TARGET OUTPUT FILE SCRIPT LINKER-SCRIPT SOURCES ... [DEPENDS ...])
# A small DOS program inside the host build (the runner's resident part, the runner's test
# probe): each source compiled by Debian's g++ for 16-bit real mode on a 386, freestanding,
# and linked by ld with the linker script, which writes the .COM or .EXE image itself.
find_program(OXBOW_DOS16_GXX NAMES g++ DOC "g++ with -m16, for the DOS programs of the host build")
find_program(OXBOW_DOS16_LD NAMES ld DOC "ld for the DOS programs of the host build")
set(OXBOW_DOS16_FLAGS -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -nostdlib -std=c++20 -fno-threadsafe-statics -fno-stack-protector
    -fcf-protection=none -I${PROJECT_SOURCE_DIR} -Wall -Wextra)
function(oxbow_dos16_binary target)
  cmake_parse_arguments(A "" "OUTPUT;SCRIPT" "SOURCES;DEPENDS" ${ARGN})
  if(NOT OXBOW_DOS16_GXX OR NOT OXBOW_DOS16_LD)
    message(FATAL_ERROR "${target} needs g++ and ld (scripts/install-deps.sh installs them)")
  endif()
  set(flags ${OXBOW_DOS16_FLAGS})
  if(OXBOW_WERROR)
    list(APPEND flags -Werror)
  endif()
  set(objects)
  foreach(source ${A_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.dos.o)
    add_custom_command(OUTPUT ${object}
                       COMMAND ${OXBOW_DOS16_GXX} ${flags} -c ${source} -o ${object}
                       DEPENDS ${source} ${A_DEPENDS}
                       COMMENT "Compiling ${stem} for DOS")
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${A_OUTPUT}
                     COMMAND ${OXBOW_DOS16_LD} -m elf_i386 -T ${A_SCRIPT} ${objects} -o ${A_OUTPUT}
                     DEPENDS ${objects} ${A_SCRIPT}
                     COMMENT "Linking ${A_OUTPUT}")
  add_custom_target(${target} ALL DEPENDS ${A_OUTPUT})
endfunction()
