# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread needs). Third-party libraries are looked up only in LILAN_MINGW_PREFIX
# (tools/cross-windows.sh builds them there) and in CMAKE_PREFIX_PATH as given, never in the
# host's folders.
#
# Programs use the compiler's runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1),
# as Qt's DLLs do: linked statically, a program with Qt would hold two C++ runtimes. The
# DLLs go beside the installed programs; tests under Wine find them through WINEPATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LILAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LILAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LILAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LILAN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LILAN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${LILAN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT LILAN_MINGW_PREFIX AND DEFINED ENV{LILAN_MINGW_PREFIX})
    set(LILAN_MINGW_PREFIX $ENV{LILAN_MINGW_PREFIX})
endif()
# try_compile projects run this file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LILAN_MINGW_PREFIX)

# Added to, not replaced: a prefix given on the command line (another Qt, say) is searched
# too, and as a root of its own, since only roots are searched for packages.
list(APPEND CMAKE_PREFIX_PATH ${LILAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${LILAN_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the prefix's .pc files, not the host's.
if(LILAN_MINGW_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} ${LILAN_MINGW_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
