# CMake toolchain file: 64-bit Windows through Debian's MinGW-w64 compilers
# (posix thread model, so std::thread and friends work).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DCMAKE_PREFIX_PATH="$(scripts/windows-deps | tail -n1)" ...
#
# The static Windows libraries built by scripts/windows-deps are found through
# CMAKE_PREFIX_PATH or the environment variable WINDEPS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)

# Libraries, headers and CMake packages come only from the MinGW sysroot
# (where libz-mingw-w64-dev lives) and our own dependency prefix, never from
# the host's /usr: its GTest, zlib and curl are Linux builds, and glibc's
# headers shadow MinGW's. Host programs (perl, python, wine) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{WINDEPS_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{WINDEPS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH $ENV{WINDEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# find_library(z) and FindZLIB prefer libz.dll.a, the import library of
# zlib1.dll. Link the static archive by full path instead:
#   /usr/x86_64-w64-mingw32/lib/libz.a

# Self-contained .exe files: no libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll needed at run time, on Windows or under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs through Wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WINE_EXECUTABLE NAMES wine wine64)
  if(WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
  endif()
endif()
