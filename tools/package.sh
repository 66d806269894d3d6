#!/usr/bin/env bash
# Builds the Debian package of the program: installs what is missing, builds the program
# and its icons in build/ (as ./run does) and packs them. Prints the package's path.
#   tools/package.sh      ->  build/lilan-digest_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the package holds; the tests and benchmarks are not needed for it.
cmake --build build -j2 --target lilan-digest lilan_icons
if ! (cd build && cpack -G DEB >cpack.log 2>&1); then
    cat build/cpack.log >&2
    exit 1
fi
ls -1t "$PWD"/build/lilan-digest_*.deb | head -n 1
