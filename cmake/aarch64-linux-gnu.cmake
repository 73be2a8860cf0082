# Cross build for 64-bit Arm Linux (Debian: g++-aarch64-linux-gnu), run
# under qemu-aarch64-static (Debian: qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quendle_cross_triplet aarch64-linux-gnu)
set(quendle_cross_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
