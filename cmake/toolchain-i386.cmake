# i386 (32-bit): g++-i686-linux-gnu, run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_QEMU qemu-i386)
# qemu-i386 (7.2) hangs a dynamically linked 32-bit process in fork() or in
# starting a thread, as the tests do; linked statically, they run.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
