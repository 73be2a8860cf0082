# What the Linux cross builds share: the host file names the GNU triplet
# (quendle_cross_triplet), the processor and the qemu-user program
# (quendle_cross_qemu) before it includes this one.  Debian's cross
# compilers bring their own sysroot; the program is linked statically
# (QUENDLE_STATIC), so it runs under qemu-user (qemu-user-static) without one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${quendle_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${quendle_cross_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${quendle_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QUENDLE_QEMU ${quendle_cross_qemu})
if(QUENDLE_QEMU)
  # The sysroot serves a build linked dynamically (-DQUENDLE_STATIC=OFF).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENDLE_QEMU} -L /usr/${quendle_cross_triplet})
endif()
