# Cross-compiles Qt itself for 64-bit Windows (tools/cross-windows.sh builds it from Debian's
# qt6-base source). Unlike the project's toolchain file it links nothing statically: Qt's DLLs
# use the compiler's runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1), and the
# program that loads them must use those same DLLs, so that one process holds one C++ runtime.
# Only the compiler's own folder is searched: Qt uses its bundled copies of zlib, PCRE2 and
# the image and font libraries, so nothing else is needed beside its DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
