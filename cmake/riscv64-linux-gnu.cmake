# Cross build for 64-bit RISC-V Linux (Debian: g++-riscv64-linux-gnu), run
# under qemu-riscv64-static (Debian: qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(quendle_cross_triplet riscv64-linux-gnu)
set(quendle_cross_qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
