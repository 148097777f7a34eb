# Shared build helpers.

find_package(Threads REQUIRED)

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

# oxbow_program(NAME SOURCES ... LIBS ...): a program of the toolkit, built by the default target.
function(oxbow_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

include(GoogleTest)

