# One step of the installed-package test, run with cmake -P:
#   install   install the build into WORK_DIR/staging, move it to WORK_DIR/prefix
#   example   build examples/relay against the prefix and run it headless
#   headers   build the consumer project: every header alone, every unit linked
#   probes    find_package with versions, components and link flags it must refuse
# Inputs: STEP BUILD_DIR SOURCE_DIR TEST_DIR WORK_DIR GENERATOR CXX_COMPILER.

cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# run(<what> <command>...): the command must succeed; its output is shown if it does not.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

# Configure and build a project against the installed package.
function(build_against_prefix what source binary)
  file(REMOVE_RECURSE ${binary})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  run("configuring ${what}" ${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN})
  run("building ${what}" ${CMAKE_COMMAND} --build ${binary} -j ${cores})
endfunction()

# Run a program headless; it must end with exit code 0. out: its transcript.
function(run_headless program out)
  set(transcript ${program}.transcript.txt)
  execute_process(COMMAND ${program} --display none --timeout 60 --transcript ${transcript}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    get_filename_component(name ${program} NAME)
    fail("${name} ended with ${status}: ${err}")
  endif()
  file(READ ${transcript} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A file of the installed package, wherever the library directory is (lib, lib64,
# lib/<multiarch>).
function(package_file name out)
  file(GLOB_RECURSE found ${prefix}/${name})
  list(FILTER found INCLUDE REGEX "/cmake/Oxbow/[^/]+$")
  if(NOT found)
    fail("not installed: ${name}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The units the package says it holds, from the configuration file it installed.
function(installed_components out)
  package_file(OxbowConfig.cmake config_file)
  file(READ ${config_file} config)
  if(NOT config MATCHES "# Units installed here: ([A-Za-z;]+)\\.")
    fail("the installed OxbowConfig.cmake names no units")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  set(staging ${WORK_DIR}/staging)
  run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staging})
  # Users copy or package an installation: nothing in it may point back to where it was
  # installed, built or checked out.
  file(RENAME ${staging} ${prefix})
  file(GLOB_RECURSE package_files ${prefix}/*.cmake)
  foreach(file IN LISTS package_files)
    file(READ ${file} text)
    foreach(place ${staging} ${BUILD_DIR} ${SOURCE_DIR})
      string(FIND "${text}" "${place}" at)
      if(at GREATER -1)
        fail("${file} refers to ${place}")
      endif()
    endforeach()
  endforeach()
  foreach(needed include/oxbow/Kernel.h include/oxbow/VirtualPC.h include/oxbow/Runtime.h include/oxbow/kernel/kernel.h
                 include/oxbow/port/machine/cpu.h include/oxbow/runtime/start.h)
    if(NOT EXISTS ${prefix}/${needed})
      fail("not installed: ${needed}")
    endif()
  endforeach()
  package_file(OxbowConfigVersion.cmake version_file)
  file(GLOB_RECURSE internal_headers ${prefix}/include/*/internal.h)
  if(internal_headers)
    fail("a unit's internal header was installed: ${internal_headers}")
  endif()

elseif(STEP STREQUAL "example")
  set(binary ${WORK_DIR}/example)
  build_against_prefix("the example" ${SOURCE_DIR}/examples/relay ${binary})
  file(READ ${binary}/compile_commands.json commands)
  if(NOT commands MATCHES "-fcf-protection=none")
    fail("the example was compiled without -fcf-protection=none:\n${commands}")
  endif()
  run_headless(${binary}/relay got)
  file(READ ${TEST_DIR}/expected/relay_transcript.txt want)
  if(NOT got STREQUAL want)
    fail("relay's transcript differs.\nwanted:\n${want}\ngot:\n${got}")
  endif()

elseif(STEP STREQUAL "headers")
  set(binary ${WORK_DIR}/consumer)
  build_against_prefix("the consumer project" ${TEST_DIR}/consumer ${binary})
  installed_components(components)
  set(units 0)
  foreach(name Kernel HeapGuard LockedAlloc Queue OxPipe ComDrv CommPipe OxPrint OxPopup)
    if(name IN_LIST components)
      math(EXPR units "${units} + 1")
    endif()
  endforeach()
  run_headless(${binary}/link_all got)
  if(NOT got STREQUAL "units linked: ${units}\n")
    fail("link_all found other units than the package names (${components}): ${got}")
  endif()

elseif(STEP STREQUAL "probes")
  package_file(OxbowConfigVersion.cmake version_path)
  file(READ ${version_path} version_file)
  if(NOT version_file MATCHES "PACKAGE_VERSION \"([0-9]+)\\.([0-9]+)")
    fail("no version in OxbowConfigVersion.cmake")
  endif()
  set(version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  math(EXPR next_major "${CMAKE_MATCH_1} + 1")
  installed_components(components)
  string(REPLACE ";" "," all_components "${components}")

  # name | version asked | components (comma-separated) | linker flags | expected: ok or a
  # pattern of the refusal
  set(cases
    "this version, every unit|${version}|${all_components}||ok"
    "no version, no components||||ok"
    "a newer major version|${next_major}.0|||compatible with requested version"
    "a unit that does not exist||Kernel,NoSuchUnit||NoSuchUnit"
    "a static C library|||-static|link the C and C\\+\\+ libraries dynamically"
    "a static C++ library|||-O2 -static-libstdc++|remove -static-libstdc\\+\\+")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 asked)
    list(GET fields 2 wanted)
    list(GET fields 3 flags)
    list(GET fields 4 expected)
    string(REPLACE "," ";" wanted "${wanted}")
    set(binary ${WORK_DIR}/probe)
    file(REMOVE_RECURSE ${binary})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${TEST_DIR}/probe -B ${binary} -G ${GENERATOR}
                            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
                            "-DPROBE_VERSION=${asked}" "-DPROBE_COMPONENTS=${wanted}"
                            "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expected STREQUAL "ok")
      if(NOT status EQUAL 0)
        fail("${name}: find_package refused:\n${out}\n${err}")
      endif()
    elseif(status EQUAL 0)
      fail("${name}: find_package accepted it")
    else()
      # CMake wraps its messages: compare with the line breaks and indents folded.
      string(REGEX REPLACE "[ \n]+" " " said "${out} ${err}")
      if(NOT said MATCHES "${expected}")
        fail("${name}: refused without saying '${expected}':\n${out}\n${err}")
      endif()
    endif()
  endforeach()

else()
  fail("unknown STEP '${STEP}'")
endif()
