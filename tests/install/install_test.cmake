# One step of the installed-package test, run with cmake -P:
#   install       install the host build and the DOS build into WORK_DIR/staging, move it
#                 to WORK_DIR/prefix
#   example       build examples/relay for the virtual PC against the prefix, run it headless
#   headers       the consumer project on the virtual PC: every header alone, every unit linked
#   probes        find_package and oxbow_add_program with what they must accept or refuse
#   dos_example   examples/relay as RELAY.EXE, run in DOSBox by the installed oxbow-dos
#   dos_comecho   examples/comecho as COMECHO.EXE in DOSBox, talking on COM1 with a peer
#   dos_headers   the consumer project as a DOS build
#   dos_probes    the probes for the real PC
#   dos_toobig    programs too big for the real PC's segments fail to link, with the sizes
# Inputs: STEP BUILD_DIR DOS_BUILD_DIR SOURCE_DIR TEST_DIR WORK_DIR GENERATOR CXX_COMPILER.
# A step that needs DOSBox says "SKIP:" and ends when it is not installed.

cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
# The projects build with CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one a core.
set(jobs "")
if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(jobs -j ${cores})
endif()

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

# The configure arguments that choose the machine: the compiler of this build for the
# virtual PC, the installed toolchain file for the real PC.
function(machine_arguments machine out)
  if(machine STREQUAL "RealPC")
    package_file(realpc-toolchain.cmake toolchain)
    set(${out} -DCMAKE_TOOLCHAIN_FILE=${toolchain} PARENT_SCOPE)
  else()
    set(${out} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} PARENT_SCOPE)
  endif()
endfunction()

# Configure and build a project against the installed package, for a machine.
function(build_against_prefix what machine source binary)
  file(REMOVE_RECURSE ${binary})
  machine_arguments(${machine} machine_args)
  run("configuring ${what}" ${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR} ${machine_args}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN})
  run("building ${what}" ${CMAKE_COMMAND} --build ${binary} ${jobs})
endfunction()

# Run a program headless on the virtual PC; it must end with exit code 0. out: its transcript.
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

# The DOS steps run in DOSBox headless, in an X server of the run's own.
macro(skip_without_dosbox)
  foreach(tool dosbox Xvfb)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message("SKIP: ${tool} is not installed")
      return()
    endif()
  endforeach()
endmacro()

# Run a DOS executable in DOSBox through the installed runner with the options of the
# README's test command; it must end with exit code 0. out: its final screen's lines with
# text, without their trailing blanks.
function(run_in_dosbox exe out)
  file(STRINGS ${SOURCE_DIR}/README.md command REGEX "oxbow-dos relay-dos/RELAY.EXE .* --screen-dump screen.txt$")
  if(NOT command MATCHES "RELAY.EXE (.*) --screen-dump screen.txt$")
    fail("README.md has no test command 'oxbow-dos relay-dos/RELAY.EXE ... --screen-dump screen.txt'")
  endif()
  separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_1}")
  set(dump ${exe}.screen.txt)
  execute_process(COMMAND ${prefix}/bin/oxbow-dos ${exe} ${options} --screen-dump ${dump}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("oxbow-dos ${exe} ended with ${status}: ${err}")
  endif()
  screen_text(${dump} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(screen_text dump out)
  file(STRINGS ${dump} lines ENCODING UTF-8)
  set(text "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +$" "" line "${line}")
    if(NOT line STREQUAL "")
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The units the package says it holds for a machine, from the machine's file.
function(installed_components machine out)
  package_file(Oxbow${machine}.cmake machine_file)
  file(READ ${machine_file} text)
  if(NOT text MATCHES "# Units installed here: ([A-Za-z;]+)\\.")
    fail("the installed Oxbow${machine}.cmake names no units")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The consumer project for a machine: every header alone, and a program that links every
# unit the package names (run on the virtual PC; on the real PC its link is the test).
function(consumer machine)
  set(binary ${WORK_DIR}/consumer-${machine})
  build_against_prefix("the consumer project" ${machine} ${TEST_DIR}/consumer ${binary})
  if(machine STREQUAL "RealPC")
    if(NOT EXISTS ${binary}/LINKALL.EXE OR NOT EXISTS ${binary}/LINKALL.MAP)
      fail("the consumer's DOS build has no LINKALL.EXE and LINKALL.MAP")
    endif()
    return()
  endif()
  installed_components(${machine} components)
  list(LENGTH components units)
  run_headless(${binary}/link_all got)
  if(NOT got STREQUAL "units linked: ${units}\n")
    fail("link_all found other units than the package names (${components}): ${got}")
  endif()
endfunction()

# find_package and oxbow_add_program in the probe project, configured for a machine, in
# cases that must pass or be refused with a message that names what is wrong.
function(probes machine)
  package_file(OxbowConfigVersion.cmake version_path)
  file(READ ${version_path} version_file)
  if(NOT version_file MATCHES "PACKAGE_VERSION \"([0-9]+)\\.([0-9]+)")
    fail("no version in OxbowConfigVersion.cmake")
  endif()
  set(version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  math(EXPR next_major "${CMAKE_MATCH_1} + 1")
  installed_components(${machine} components)
  string(REPLACE ";" "," all_components "${components}")
  # Libraries only the other machine has.
  if(machine STREQUAL "RealPC")
    set(other_machine_unit HostTools)
    set(other_machine_library VirtualPC)
  else()
    set(other_machine_unit RealPCStart)
    set(other_machine_library RealPC)
  endif()

  # machines (both, VirtualPC or RealPC) | name | version asked | components | linker flags |
  # the program's DOS name (- for no program, "" for none given) | its libraries | expected:
  # ok or a pattern of the refusal (lists are comma-separated)
  set(cases
    "both|this version, every unit|${version}|${all_components}||-||ok"
    "both|no version, no components||||-||ok"
    "both|a newer major version|${next_major}.0|||-||compatible with requested version"
    "both|a unit that does not exist||Kernel,NoSuchUnit||-||NoSuchUnit"
    "both|the other machine's library||${other_machine_unit}||-||no ${other_machine_unit} for the ${machine}"
    "VirtualPC|a static C library|||-static|-||link the C and C\\+\\+ libraries dynamically"
    "VirtualPC|a static C++ library|||-O2 -static-libstdc++|-||remove -static-libstdc\\+\\+"
    "both|a program with units||||RELAY|Oxbow::Kernel,Oxbow::OxPipe|ok"
    "both|a DOS name in lower case||||relay|Oxbow::Kernel|ok"
    "both|a DOS name of 8 characters||||ABCDEFGH|Oxbow::Kernel|ok"
    "both|a program without a DOS name||||||no DOS_NAME"
    "both|a DOS name of 9 characters||||RELAYPROG|Oxbow::Kernel|DOS_NAME 'RELAYPROG' is not an 8.3 DOS file name"
    "both|a DOS name with an extension||||RELAY.EXE|Oxbow::Kernel|DOS_NAME 'RELAY.EXE' is not an 8.3"
    "both|a DOS name with a character DOS refuses||||RE*AY|Oxbow::Kernel|DOS_NAME 'RE\\*AY' is not an 8.3"
    "both|a program with a unit that does not exist||||RELAY|Oxbow::Kernel,Oxbow::NoSuchUnit|has no Oxbow::NoSuchUnit for the ${machine}. its units are Kernel, "
    "both|a program with the other machine's library||||RELAY|Oxbow::${other_machine_library}|has no Oxbow::${other_machine_library} for the ${machine}")
  machine_arguments(${machine} machine_args)
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 machines)
    list(GET fields 1 name)
    list(GET fields 2 asked)
    list(GET fields 3 wanted)
    list(GET fields 4 flags)
    list(GET fields 5 dos_name)
    list(GET fields 6 libraries)
    list(GET fields 7 expected)
    if(NOT machines STREQUAL "both" AND NOT machines STREQUAL machine)
      continue()
    endif()
    string(REPLACE "," ";" wanted "${wanted}")
    set(program_args "")
    if(NOT dos_name STREQUAL "-")
      # (the libraries stay comma-separated: a list here would split the argument)
      set(program_args "-DPROBE_DOS_NAME=${dos_name}" "-DPROBE_LIBS=${libraries}")
    endif()
    set(binary ${WORK_DIR}/probe-${machine})
    file(REMOVE_RECURSE ${binary})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${TEST_DIR}/probe -B ${binary} -G ${GENERATOR} ${machine_args}
                            -DCMAKE_PREFIX_PATH=${prefix}
                            "-DPROBE_VERSION=${asked}" "-DPROBE_COMPONENTS=${wanted}"
                            "-DCMAKE_EXE_LINKER_FLAGS=${flags}" ${program_args}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    expect_outcome("${machine}: ${name}" "${expected}" "${status}" "${out}" "${err}")
  endforeach()
endfunction()

# expect_outcome(WHAT EXPECTED STATUS OUT ERR): ok, or a refusal that says EXPECTED.
function(expect_outcome what expected status out err)
  if(expected STREQUAL "ok")
    if(NOT status EQUAL 0)
      fail("${what}: refused:\n${out}\n${err}")
    endif()
  elseif(status EQUAL 0)
    fail("${what}: accepted")
  else()
    # CMake wraps its messages: compare with the line breaks and indents folded.
    string(REGEX REPLACE "[ \n]+" " " said "${out} ${err}")
    if(NOT said MATCHES "${expected}")
      fail("${what}: refused without saying '${expected}':\n${out}\n${err}")
    endif()
  endif()
endfunction()

# An installation of one machine only, configured for the other: refused with what to do.
# The package's own files of that machine, copied, are enough to be refused.
function(one_machine_installed machine other expected)
  set(partial ${WORK_DIR}/only-${machine})
  file(REMOVE_RECURSE ${partial})
  package_file(OxbowConfig.cmake config_file)
  get_filename_component(config_dir ${config_file} DIRECTORY)
  file(GLOB files ${config_dir}/OxbowConfig*.cmake ${config_dir}/OxbowProgram.cmake ${config_dir}/Oxbow${machine}*.cmake
                  ${config_dir}/realpc-toolchain.cmake)
  file(COPY ${files} DESTINATION ${partial}/lib/cmake/Oxbow)
  machine_arguments(${other} machine_args)
  set(binary ${WORK_DIR}/probe-only-${machine})
  file(REMOVE_RECURSE ${binary})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${TEST_DIR}/probe -B ${binary} -G ${GENERATOR} ${machine_args}
                          -DCMAKE_PREFIX_PATH=${partial}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_outcome("only the ${machine} installed, a build for the ${other}" "${expected}" "${status}" "${out}" "${err}")
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  set(staging ${WORK_DIR}/staging)
  if(NOT EXISTS ${DOS_BUILD_DIR}/cmake_install.cmake)
    fail("no DOS build tree at ${DOS_BUILD_DIR} to install (scripts/build-dos.sh builds it)")
  endif()
  run("installing the host build" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staging})
  run("installing the DOS build" ${CMAKE_COMMAND} --install ${DOS_BUILD_DIR} --prefix ${staging})
  # Users copy or package an installation: nothing in it may point back to where it was
  # installed, built or checked out.
  file(RENAME ${staging} ${prefix})
  file(GLOB_RECURSE package_files ${prefix}/*.cmake)
  foreach(file IN LISTS package_files)
    file(READ ${file} text)
    foreach(place ${staging} ${BUILD_DIR} ${DOS_BUILD_DIR} ${SOURCE_DIR})
      string(FIND "${text}" "${place}" at)
      if(at GREATER -1)
        fail("${file} refers to ${place}")
      endif()
    endforeach()
  endforeach()
  foreach(needed include/oxbow/Kernel.h include/oxbow/VirtualPC.h include/oxbow/Runtime.h include/oxbow/kernel/kernel.h
                 include/oxbow/port/machine/cpu.h include/oxbow/runtime/start.h
                 include/oxbow/virtualpc/cpu/interrupt_flag.h include/oxbow/realpc/cpu/interrupt_flag.h bin/oxbow-dos)
    if(NOT EXISTS ${prefix}/${needed})
      fail("not installed: ${needed}")
    endif()
  endforeach()
  foreach(needed OxbowConfigVersion.cmake OxbowProgram.cmake OxbowVirtualPC.cmake OxbowRealPC.cmake
                 realpc-toolchain.cmake)
    package_file(${needed} found)
  endforeach()
  # The installed runner knows it is installed: it names itself oxbow-dos and has no DOS
  # build of a checkout to take the toolkit's own programs from.
  execute_process(COMMAND ${prefix}/bin/oxbow-dos prodcons --display none
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^oxbow-dos: prodcons: one of Oxbow's own programs: name their DOS build")
    fail("the installed oxbow-dos, asked for prodcons, ended with ${status}: ${out}${err}")
  endif()
  file(GLOB_RECURSE internal_headers ${prefix}/include/*/internal.h)
  if(internal_headers)
    fail("a unit's internal header was installed: ${internal_headers}")
  endif()

elseif(STEP STREQUAL "example")
  set(binary ${WORK_DIR}/example)
  build_against_prefix("the example" VirtualPC ${SOURCE_DIR}/examples/relay ${binary})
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
  consumer(VirtualPC)

elseif(STEP STREQUAL "probes")
  probes(VirtualPC)
  one_machine_installed(RealPC VirtualPC "has only the real PC's part: configure with its toolchain")

elseif(STEP STREQUAL "dos_example")
  # The same project and source as on the virtual PC: the screen shows what the virtual
  # PC's transcript holds.
  set(binary ${WORK_DIR}/dos-example)
  build_against_prefix("the example for the real PC" RealPC ${SOURCE_DIR}/examples/relay ${binary})
  file(READ ${binary}/compile_commands.json commands)
  if(NOT commands MATCHES "-DOXBOW_REAL_PC" OR NOT commands MATCHES "-m16")
    fail("the example's DOS build was not compiled for the real PC:\n${commands}")
  endif()
  # The map beside the executable names the program's functions with their offsets.
  file(STRINGS ${binary}/RELAY.MAP main_block REGEX "^ +0x[0-9a-f]+ +rt::ProgramMain\\(")
  if(NOT main_block)
    fail("RELAY.MAP names no rt::ProgramMain")
  endif()
  skip_without_dosbox()
  run_in_dosbox(${binary}/RELAY.EXE got)
  file(READ ${TEST_DIR}/expected/relay_transcript.txt want)
  if(NOT got STREQUAL want)
    fail("RELAY.EXE's screen differs from the virtual PC's transcript.\nwanted:\n${want}\ngot:\n${got}")
  endif()

elseif(STEP STREQUAL "dos_comecho")
  set(binary ${WORK_DIR}/dos-comecho)
  build_against_prefix("comecho for the real PC" RealPC ${SOURCE_DIR}/examples/comecho ${binary})
  skip_without_dosbox()
  set(dump ${binary}/screen.txt)
  execute_process(COMMAND /usr/bin/python3 ${TEST_DIR}/comecho_peer.py ${prefix}/bin/oxbow-dos ${binary}/COMECHO.EXE ${dump}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("COMECHO.EXE and its peer on COM1: ${out}${err}")
  endif()
  # The answering task's lines, and the main task's row of the screen beside them.
  screen_text(${dump} got)
  foreach(line "seconds [0-9]+   lines [0-9]+" "> hello" "> Oxbow 386" "> bye" "comecho: 3 lines answered")
    if(NOT "\n${got}" MATCHES "\n${line}\n")
      fail("COMECHO.EXE's screen has no line '${line}':\n${got}")
    endif()
  endforeach()

elseif(STEP STREQUAL "dos_headers")
  consumer(RealPC)

elseif(STEP STREQUAL "dos_probes")
  probes(RealPC)
  one_machine_installed(VirtualPC RealPC "has no real PC part: install the toolkit's DOS build tree")

elseif(STEP STREQUAL "dos_toobig")
  set(binary ${WORK_DIR}/dos-toobig)
  file(REMOVE_RECURSE ${binary})
  machine_arguments(RealPC machine_args)
  run("configuring the programs too big" ${CMAKE_COMMAND} -S ${TEST_DIR}/toobig -B ${binary} -G ${GENERATOR}
      ${machine_args} -DCMAKE_PREFIX_PATH=${prefix})
  # target | what the link must say, with the sizes: (size) (bytes too many) (limit)
  set(cases
    "bigcode|BIGCODE.EXE: the code is ([0-9]+) bytes, ([0-9]+) more than its one 64 KB code segment holds"
    "bigdata|BIGDATA.EXE: data and .bss end ([0-9]+) bytes into the 64 KB data segment, ([0-9]+) bytes past the ([0-9]+) that leave room")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 target)
    list(GET fields 1 expected)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary} --target ${target}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(status EQUAL 0)
      fail("${target}: linked, though it does not fit")
    endif()
    if(NOT "${out}${err}" MATCHES "${expected}")
      fail("${target}: the link failed without saying '${expected}':\n${out}\n${err}")
    endif()
    # The figures add up: 70000 bytes of filler code, a 50000-byte table.
    if(target STREQUAL "bigcode")
      math(EXPR excess "${CMAKE_MATCH_1} - 65536")
      set(least 70000)
    else()
      math(EXPR excess "${CMAKE_MATCH_1} - ${CMAKE_MATCH_3}")
      set(least 50000)
    endif()
    if(NOT excess EQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_1 LESS least)
      fail("${target}: sizes that do not add up: ${CMAKE_MATCH_0}")
    endif()
    string(TOUPPER ${target} name)
    if(EXISTS ${binary}/${name}.EXE)
      fail("${target}: a ${name}.EXE was left behind by the failed link")
    endif()
  endforeach()

else()
  fail("unknown STEP '${STEP}'")
endif()
