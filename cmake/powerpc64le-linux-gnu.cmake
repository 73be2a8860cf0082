# Cross build for 64-bit little-endian POWER Linux (Debian:
# g++-powerpc64le-linux-gnu), run under qemu-ppc64le-static (Debian:
# qemu-user-static).  The processor goes by the name its systems give it.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(quendle_cross_triplet powerpc64le-linux-gnu)
set(quendle_cross_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
