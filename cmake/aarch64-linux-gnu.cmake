# Cross build for arm64 (aarch64) Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against a sysroot of Debian's arm64 packages;
# tools/cross-arm64.sh makes the sysroot and passes it as IRONSTREET_SYSROOT.
# Programs built here run at build and test time through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT IRONSTREET_SYSROOT)
  set(IRONSTREET_SYSROOT "$ENV{IRONSTREET_SYSROOT}")
endif()
if(NOT IRONSTREET_SYSROOT)
  message(FATAL_ERROR "IRONSTREET_SYSROOT names the arm64 sysroot (tools/cross-arm64.sh makes one)")
endif()
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IRONSTREET_SYSROOT)
set(ENV{IRONSTREET_SYSROOT} "${IRONSTREET_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${IRONSTREET_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Bullet, built from source, is installed under the sysroot's /usr/local.
set(CMAKE_FIND_ROOT_PATH "${IRONSTREET_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files only, and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${IRONSTREET_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${IRONSTREET_SYSROOT}/usr/local/lib/pkgconfig:${IRONSTREET_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${IRONSTREET_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The arm64 sysroot's loader and libraries for every program run at build or test time.
find_program(IRONSTREET_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${IRONSTREET_QEMU};-L;${IRONSTREET_SYSROOT}")
