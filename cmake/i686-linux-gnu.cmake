# Cross build for 32-bit x86 Linux (Debian: g++-i686-linux-gnu), run under
# qemu-i386-static (Debian: qemu-user-static).  Its compiler does its
# arithmetic on the x87 unit unless told otherwise; CMakeLists.txt tells it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(quendle_cross_triplet i686-linux-gnu)
set(quendle_cross_qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
