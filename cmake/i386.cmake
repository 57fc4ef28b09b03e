# 32-bit x86 build: the records keep the sizes they have with 4-byte pointers. The kernel here
# runs no 32-bit programs, so tests run under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Drive images, volumes and partitions pass 2 GiB: file offsets are 64-bit here as on 64-bit hosts.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386;-L;/)
set(STATION_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
set(STATION_BENCHMARKS OFF CACHE BOOL "" FORCE)
