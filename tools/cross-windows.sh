#!/usr/bin/env bash
# Cross-builds every library except the windows, and every test except the window tests, for
# 64-bit Windows with MinGW-w64, and runs those tests under Wine. The fixture site runs on
# the Linux side: a small spawner (tools/fixture-site/spawner.py) starts a fresh site for each
# test that asks for one, on loopback.
#
# Third-party libraries (PCRE2, curl with Schannel, GoogleTest, simdjson, SQLite) are built from
# Debian's sources into a prefix outside the tree and reused on later runs:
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
  cmake ninja-build pkg-config g++ python3 libgtest-dev tcl8.6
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
# records it, and its name carries the options' digest so that changed options rebuild.
cmake_dependency() {
  local name=$1 source=$2
  shift 2
  local stamp="$prefix/stamps/$name-$(echo "$source $*" | sha1sum | cut -c1-12)"
  [ -f "$stamp" ] && return 0
  say "building $name"
  local work="$prefix/build/$name"
  rm -rf "$work"; mkdir -p "$prefix/build"
  cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLILAN_MINGW_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work.log" 2>&1 ||
    { tail -n 30 "$work.log"; exit 1; }
  cmake --build "$work" -j"$jobs" >>"$work.log" 2>&1 || { tail -n 30 "$work.log"; exit 1; }
  cmake --install "$work" >>"$work.log" 2>&1 || { tail -n 30 "$work.log"; exit 1; }
  mkdir -p "$prefix/stamps"
  touch "$stamp"
  rm -rf "$work"; mkdir -p "$prefix/build"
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

  # Debian's SQLite source is the whole tree; its one-file amalgamation is generated on the
  # build machine (by a Tcl script) and compiled for Windows.
  local sqlite_source amalgamation="$prefix/src/sqlite3-amalgamation"
  sqlite_source=$(unpack_source sqlite3)
  if [ ! -f "$amalgamation/sqlite3.c" ]; then
    say "generating SQLite's amalgamation"
    rm -rf "$amalgamation"; mkdir -p "$amalgamation"
    (cd "$amalgamation" && "$sqlite_source/configure" --disable-tcl >configure.log 2>&1 &&
      make sqlite3.c >make.log 2>&1) || { tail -n 30 "$amalgamation"/*.log; exit 1; }
  fi
  cmake_dependency sqlite3 "$root/tools/cross-sqlite" -DSQLITE_AMALGAMATION="$amalgamation"
}

# ---- Wine -------------------------------------------------------------------------------

wine_loader=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$' || true)
export WINEPREFIX=$prefix/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

prepare_wine() {
  wine_loader=$(dpkg -L wine64 | grep -m1 '/wine64$')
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
cleanup() {
  stop_spawner
  stop_wine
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
        -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" \
        -DLILAN_BUILD_UI=OFF -DLILAN_BUILD_BENCH=OFF >/dev/null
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
