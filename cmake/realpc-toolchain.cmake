# Toolchain for the real PC: Debian's own g++ emitting 16-bit real-mode code for a 386,
# linked by ld with the DOS executable's linker script (realpc/start/dos_exe.ld).
#
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/realpc-toolchain.cmake
#
# The tree then builds only realpc/ (the processor, devices and run time of a real PC), the
# kernel, the units and the programs as .EXE files.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(OXBOW_REALPC ON CACHE BOOL "Build for a real PC under DOS" FORCE)

find_program(OXBOW_GXX NAMES g++ REQUIRED)
find_program(OXBOW_GCC NAMES gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${OXBOW_GXX})
set(CMAKE_C_COMPILER ${OXBOW_GCC})
set(CMAKE_ASM_COMPILER ${OXBOW_GCC})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# OXBOW_REAL_PC: the contract's headers take the real processor's parts (port/machine/cpu.h).
# No frame pointer, and the stack kept aligned to 4 bytes, not 16: nothing on DOS walks the
# frames or needs aligned vectors, and task stacks are small. A frame pointer costs three
# instructions and four bytes of stack in every call (gcc keeps it at -Os for i386), the
# alignment up to twelve bytes and two instructions more. The flags are the toolchain's, so
# that a user's program is compiled as the toolkit's libraries are.
set(OXBOW_REALPC_FLAGS
    "-DOXBOW_REAL_PC -m16 -march=i386 -Os -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -nostdlib -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${OXBOW_REALPC_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${OXBOW_REALPC_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# The build type's flags of the host (-O2 -g) would override -Os and add debug sections.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_DEBUG "" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "" CACHE STRING "" FORCE)
set(CMAKE_ASM_FLAGS_RELWITHDEBINFO "" CACHE STRING "" FORCE)
