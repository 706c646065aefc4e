# The shipped 32-bit Windows targets (MinGW-w64 i686, posix threads).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# ctest runs every Windows program in the 32-bit lane: this machine's kernel
# executes no 32-bit code, so qemu-i386 runs it under 32-bit Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine32-run)
# Test fixtures that change what the Windows programs see (a mount) run in the
# lane's session too: its mounts are its own.
set(BRELVIK_WINE_SIDE ${CMAKE_CURRENT_LIST_DIR}/wine32-side)
