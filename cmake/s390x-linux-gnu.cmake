# Cross build for IBM Z Linux, a big-endian host (Debian:
# g++-s390x-linux-gnu), run under qemu-s390x-static (Debian: qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(quendle_cross_triplet s390x-linux-gnu)
set(quendle_cross_qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
