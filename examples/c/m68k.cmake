# A toolchain file for the 68306 with gcc for m68k
# (apt-get install gcc-m68k-linux-gnu): cmake -DCMAKE_TOOLCHAIN_FILE=m68k.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(CMAKE_C_COMPILER m68k-linux-gnu-gcc)
set(CMAKE_ASM_COMPILER m68k-linux-gnu-gcc)
set(CMAKE_C_FLAGS_INIT "-m68000 -ffreestanding")
set(CMAKE_ASM_FLAGS_INIT "-m68000")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib")
# No program of the target runs here: the compiler is tried on a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
