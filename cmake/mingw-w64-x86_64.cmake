# Cross-compiles vxlist.exe for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev), linked statically so that
# it needs no DLL but the system's. ctest runs the tests under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VXLIST_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VXLIST_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXLIST_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VXLIST_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VXLIST_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# Debian's wine64 package has no wine on the PATH; the wine package adds it.
find_program(VXLIST_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VXLIST_WINE)
  # Without wine's own debugging lines, which would mix with the programs'
  # output; a program wine ended before it started is run again.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/RunUnderWine.sh ${VXLIST_WINE})
endif()
