# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model,
# so std::thread and std::mutex work).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake \
#         -DWINDEPS_PREFIX=/work/wincache/prefix
#
# WINDEPS_PREFIX is the folder filled by windows/build-deps.sh (also taken
# from the WINDEPS_PREFIX environment variable).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

if(NOT WINDEPS_PREFIX AND DEFINED ENV{WINDEPS_PREFIX})
  set(WINDEPS_PREFIX "$ENV{WINDEPS_PREFIX}")
endif()
if(NOT WINDEPS_PREFIX)
  set(WINDEPS_PREFIX /work/wincache/prefix)
endif()
set(WINDEPS_PREFIX "${WINDEPS_PREFIX}" CACHE PATH "Prefix filled by windows/build-deps.sh")
# try_compile() projects get a fresh cache; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WINDEPS_PREFIX)

# Libraries and headers only from the mingw sysroot and our prefix, never
# from the build machine's /usr; programs (wx-config aside) from the host.
# Our prefix first: wine pulls in Debian's mingw zlib (libz.dll.a) under
# /usr/${_mingw}, which must not win over the static one.
set(CMAKE_FIND_ROOT_PATH "${WINDEPS_PREFIX}" /usr/${_mingw})
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_PREFIX_PATH "${WINDEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# FindwxWidgets looks for wx-config inside the find root; point at ours.
set(wxWidgets_CONFIG_EXECUTABLE "${WINDEPS_PREFIX}/bin/wx-config" CACHE FILEPATH "")

# One self-contained .exe: no libgcc, libstdc++ or libwinpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Lets ctest and gtest_discover_tests() run the test programs through Wine.
# Each build tree has a Wine prefix of its own (windows/WinePrefix.cmake makes
# it), so two trees never share a Wine server. Debian keeps wine64 off PATH.
find_program(WINE64_EXECUTABLE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SETARCH_EXECUTABLE setarch)
if(WINE64_EXECUTABLE)
  if(NOT SETARCH_EXECUTABLE)
    message(FATAL_ERROR "setarch (util-linux) is needed to start Wine")
  endif()
  # Debian's wine64 has no preloader to reserve the fixed addresses Wine needs
  # (the shared user data at 0x7ffe0000) before the C library places its heap,
  # and with address-space randomisation that heap lands there now and then:
  # the start fails with "failed to map the shared user data". Without
  # randomisation the heap always follows the loader at 0x7d000000, far below.
  # The setting is inherited by the wineserver and by every program that a
  # Wine program starts.
  set(TOLVANE_WINE_START "${SETARCH_EXECUTABLE}" x86_64 -R "${WINE64_EXECUTABLE}")
  set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" WINEDEBUG=fixme-all
                                    ${TOLVANE_WINE_START})
endif()
