# The same 32-bit x86 build with clang (scripts/fuzz): libFuzzer comes with clang only.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
include(${CMAKE_CURRENT_LIST_DIR}/i386-linux.cmake)
