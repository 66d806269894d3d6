#!/usr/bin/env bash
# Cross-builds the program, its libraries and every test for 64-bit Windows with MinGW-w64,
# and runs the tests under Wine, in a Wine prefix of the build's own (build-windows/wine) and
# on an Xvfb display of their own. The fixture site runs on the Linux side: a small spawner
# (tools/fixture-site/spawner.py) starts a fresh site for each test that asks for one, on
# loopback. The window tests run on Qt's offscreen platform with Debian's WenQuanYi font;
# those that start the window program let it open its window on Windows' own platform.
#
# Third-party libraries (PCRE2, curl with Schannel, GoogleTest, simdjson, SQLite, Qt) are built
# from Debian's sources into a prefix outside the tree and reused on later runs:
#   LILAN_MINGW_PREFIX  the prefix (default: ~/.cache/lilan-mingw)
#   LILAN_CROSS_BUILD   the project's build folder (default: build-windows)
#   LILAN_CROSS_JOBS    parallel jobs (default: 2)
# Ends with ctest's summary; exits non-zero when anything fails. With --dependencies-only it
# stops once the prefix is ready.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${LILAN_MINGW_PREFIX:-$HOME/.cache/lilan-mingw}
build=${LILAN_CROSS_BUILD:-$root/build-windows}
jobs=${LILAN_CROSS_JOBS:-2}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
started=$(date +%s)

say() { printf '[cross-windows %4ds] %s\n' "$(($(date +%s) - started))" "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---- packages ---------------------------------------------------------------------------

packages=(
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev
  cmake ninja-build pkg-config g++ python3 libgtest-dev
  tcl qt6-base-dev xvfb x11-utils fonts-wqy-zenhei
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# `apt-get source` needs a deb-src entry for the release the machine runs.
ensure_sources() {
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 0; fi
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  say "adding a deb-src entry for $suite"
  as_root tee /etc/apt/sources.list.d/lilan-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  as_root apt-get update -qq
}

# ---- third-party libraries ------------------------------------------------------------

# Unpacks Debian's source package $1 (patches applied) under $prefix/src and prints its folder.
unpack_source() {
  local name=$1 dir
  mkdir -p "$prefix/src"
  dir=$(find "$prefix/src" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    (cd "$prefix/src" && apt-get source -qq "$name" >/dev/null 2>&1)
    dir=$(find "$prefix/src" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "cannot unpack the sources of $name" >&2; exit 1; }
  echo "$dir"
}

# Configures, builds and installs one CMake project into the prefix, once: a stamp file
# records it, and its name carries the digest of the source folder (so of its version) and
# of the options, so that a new version or changed options rebuild. The stamp holds the
# options, to tell what the prefix was built with. Static libraries with the project's
# toolchain file, unless the options say otherwise (later -D options win).
cmake_dependency() {
  local name=$1 source=$2
  shift 2
  local options=(-G Ninja -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLILAN_MINGW_PREFIX="$prefix"
                 -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@")
  # The work tree's own path is left out: another clone of the project (CI's) reuses the prefix.
  local stamp="$prefix/stamps/$name-$(echo "${source//$root/} ${*//$root/}" | sha1sum | cut -c1-12)"
  [ -f "$stamp" ] && return 0
  say "building $name"
  local work="$prefix/build/$name"
  rm -rf "$work"; mkdir -p "$prefix/build"
  cmake -S "$source" -B "$work" "${options[@]}" >"$work.log" 2>&1 ||
    { tail -n 30 "$work.log"; exit 1; }
  cmake --build "$work" -j"$jobs" >>"$work.log" 2>&1 || { tail -n 30 "$work.log"; exit 1; }
  cmake --install "$work" >>"$work.log" 2>&1 || { tail -n 30 "$work.log"; exit 1; }
  mkdir -p "$prefix/stamps"
  printf '%s\n' "$source" "${options[@]}" >"$stamp"
  # Qt's build folder alone is near 900 MB; what is installed is all that is used later.
  rm -rf "$work"; mkdir -p "$prefix/build"
}

# SQLite: Debian's source carries no amalgamation, so sqlite3.c is made on the host (with
# tclsh and the host's compiler, as SQLite's own build does) and then compiled for Windows.
build_sqlite() {
  local source
  source=$(unpack_source sqlite3)
  # Named so that unpack_source's search for the source folder never finds it.
  local amalgamation="$prefix/src/amalgamation-$(basename "$source")"
  if [ ! -f "$amalgamation/sqlite3.c" ]; then
    say "making SQLite's amalgamation"
    rm -rf "$amalgamation"; mkdir -p "$amalgamation"
    (cd "$amalgamation" && "$source/configure" --disable-tcl >configure.log 2>&1 &&
       make sqlite3.c >make.log 2>&1) ||
      { tail -n 30 "$amalgamation"/*.log; exit 1; }
  fi
  cmake_dependency sqlite3 "$root/tools/windows-sqlite" -DSQLITE_AMALGAMATION="$amalgamation" \
    -DLILAN_SQLITE_BUILD_DIGEST="$(sha1sum <"$root/tools/windows-sqlite/CMakeLists.txt" | cut -c1-12)"
}

# Unpacks Debian's source of the host's Qt (the same version as the moc, rcc and uic that
# the cross build runs on Linux) and prints its folder.
unpack_qt_source() {
  local version
  version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  local dir="$prefix/src/qt6-base-${version%-*}"
  if [ ! -d "$dir" ]; then
    (cd "$prefix/src" && apt-get source -qq "qt6-base=$version" >/dev/null 2>&1)
  fi
  [ -d "$dir" ] || { echo "cannot unpack the sources of qt6-base $version" >&2; exit 1; }
  echo "$dir"
}

# Qt for Windows: Core, Gui, Widgets and Test, the windows platform plugin and the
# windowsvista style, as DLLs. Whatever the program does not use is turned off.
build_qt() {
  local source qt_toolchain=$root/cmake/mingw-w64-x86_64-qt.cmake
  source=$(unpack_qt_source)
  # The toolchain file's digest is an option of its own, so that a changed file rebuilds Qt.
  cmake_dependency qt "$source" \
    -DCMAKE_TOOLCHAIN_FILE="$qt_toolchain" -DBUILD_SHARED_LIBS=ON \
    -DLILAN_QT_TOOLCHAIN_DIGEST="$(sha1sum <"$qt_toolchain" | cut -c1-12)" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_cpp_winrt=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    `# Debian's source leaves out wintab.h, which only tablet events need.` \
    -DFEATURE_tabletevent=OFF \
    `# OpenGL off alone keeps dynamic GL, which the windows plugin cannot build without.` \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no
  # Direct2D stays on: Qt builds its DirectWrite font database only with it, and the program
  # draws its text through DirectWrite on Windows (src/ui/program.cpp).
}

build_dependencies() {
  cmake_dependency pcre2 "$(unpack_source pcre2)" \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  # PCRE2's CMake build leaves the static library's define out of its pkg-config file.
  local pc="$prefix/lib/pkgconfig/libpcre2-8.pc"
  grep -q PCRE2_STATIC "$pc" || sed -i 's/^Cflags:.*/& -DPCRE2_STATIC/' "$pc"

  # Schannel is Windows' own TLS: no OpenSSL to carry. Only HTTP and HTTPS are used.
  cmake_dependency curl "$(unpack_source curl)" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF \
    -DCURL_STATICLIB=ON

  cmake_dependency googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

  cmake_dependency simdjson "$(unpack_source simdjson)" \
    -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON

  build_sqlite
  build_qt
}

# ---- Wine -------------------------------------------------------------------------------

wine_loader=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$' || true)
# A Wine prefix of the build's own, so that the tests neither see nor leave anything in the
# Linux user's ~/.wine. Wine's menu builder is off: it would write .desktop files for the
# Start menu into the user's ~/.local.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The programs use Qt's DLLs and the compiler's runtime DLLs; the tests find them through
# Wine's PATH. (Installed, they lie beside the programs.)
mingw_runtime_folders() {
  local dll
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)"
  done
}

# The build's emulator: runs one of its Windows programs under Wine with the settings above,
# for ctest and for what the build itself runs (the tests' listing, the icon), so that the
# build folder works the same when used by hand.
write_wine_runner() {
  local path="$prefix/bin" folder
  for folder in $(mingw_runtime_folders); do path+=";$folder"; done
  export WINEPATH=$path
  mkdir -p "$build"
  cat >"$build/wine-run" <<EOF
#!/bin/sh
# Runs a Windows program of this build under Wine (written by tools/cross-windows.sh).
export WINEPREFIX='$WINEPREFIX'
export WINEDEBUG='$WINEDEBUG'
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export WINEPATH='$WINEPATH'
exec '$wine_loader' "\$@"
EOF
  chmod +x "$build/wine-run"
}

prepare_wine() {
  wine_loader=$(dpkg -L wine64 | grep -m1 '/wine64$')
  write_wine_runner
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then say "creating the Wine prefix"; fi
  # One server for the whole run (every test program would otherwise start its own), and
  # Wine's own services started now: started by the first test instead, they would hold that
  # test's output open until the end of the run.
  "$(dirname "$wine_loader")/wineserver64" --persistent >/dev/null 2>&1 || true
  if [ -f "$WINEPREFIX/system.reg" ]; then
    "$wine_loader" wineboot >/dev/null 2>&1 || true
  else
    "$wine_loader" wineboot --init >/dev/null 2>&1 || true
  fi
}

stop_wine() {
  [ -n "$wine_loader" ] && "$(dirname "$wine_loader")/wineserver64" --kill >/dev/null 2>&1 || true
}

# ---- the project --------------------------------------------------------------------------

spawner_pid=""
stop_spawner() {
  [ -n "$spawner_pid" ] && kill "$spawner_pid" 2>/dev/null && wait "$spawner_pid" 2>/dev/null || true
}
xvfb_pid=""
cleanup() {
  stop_spawner
  stop_wine
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

# A display for the tests that start the window program as users do, on Windows' own
# platform: Xvfb, unless there is a display already.
start_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local number
  for number in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$number
    for _ in $(seq 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    xvfb_pid=""
  done
  echo "cannot start Xvfb" >&2
  exit 1
}

start_spawner() {
  local portfile
  portfile=$(mktemp)
  python3 "$root/tools/fixture-site/spawner.py" --port 0 >"$portfile" &
  spawner_pid=$!
  for _ in $(seq 100); do
    grep -q '^PORT ' "$portfile" && break
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^PORT //p' "$portfile")
  rm -f "$portfile"
  [ -n "$port" ] || { echo "the fixture-site spawner did not start" >&2; exit 1; }
  export LILAN_FIXTURE_SPAWNER="http://127.0.0.1:$port"
}

build_project() {
  say "configuring the project"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLILAN_MINGW_PREFIX="$prefix" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DLILAN_BUILD_UI=ON -DLILAN_BUILD_BENCH=OFF >/dev/null
  say "building the project"
  # Whatever fails to build, the rest is built and tested: ctest lists what is missing.
  cmake --build "$build" -j"$jobs" -- -k 0
}

main() {
  install_packages
  ensure_sources
  build_dependencies
  if [ "${1:-}" = "--dependencies-only" ]; then say "dependencies ready in $prefix"; return 0; fi
  prepare_wine
  trap cleanup EXIT
  local built=0 status=0
  build_project || built=$?
  [ "$built" -eq 0 ] || say "some targets did not build; their tests fail below"
  start_spawner
  start_display
  "$wine_loader" wineboot >/dev/null 2>&1 || true
  say "running the tests under Wine"
  # Wine now and then fails to start a test program at all (it ends at once, printing
  # nothing); such a test gets one more try. A test that really fails fails both times.
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --repeat until-pass:2 || status=$?
  [ "$status" -ne 0 ] || status=$built
  say "done (status $status)"
  exit "$status"
}

main "$@"
