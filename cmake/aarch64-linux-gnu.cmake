# Cross-compilation for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the tests run under
# qemu-user, which finds the aarch64 C and C++ libraries under the cross toolchain's root. Used by
# the aarch64 preset and by scripts/portable_tests.sh for the GoogleTest it builds from
# /usr/src/googletest. Further roots (that GoogleTest's prefix) come in through
# CMAKE_FIND_ROOT_PATH on the command line or in the preset.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SNIPPET_AARCH64_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
list(APPEND CMAKE_FIND_ROOT_PATH "${SNIPPET_AARCH64_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GoogleTest's discovery of the tests at build time runs them too, so through the emulator as well.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${SNIPPET_AARCH64_ROOT}")
