#!/usr/bin/env bash
# Builds the Windows installer on Linux: installs what is missing, cross-builds the program
# and runs every test under Wine (tools/cross-windows.sh), installs the build into a staging
# folder with the DLLs and Qt plugins it loads, packs that with NSIS into a 64-bit setup, and
# tests the setup: a silent install into a fresh Wine prefix, the installed command line
# against the fixture site (the same files as the Linux program writes), the installed window,
# and a silent uninstall that leaves the user's files (tools/windows-install-test.sh).
#
#   LILAN_CROSS_BUILD   the cross build's folder (default: build-windows)
#   LILAN_LINUX_CLI     the Linux command line to compare with (default: built for the test)
#   --no-test           build the setup only
#
# Prints the setup's path as its last line: build-windows/lilan-digest-<version>-setup.exe.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${LILAN_CROSS_BUILD:-$root/build-windows}
export LILAN_CROSS_BUILD=$build
started=$(date +%s)
say() { printf '[windows-package %4ds] %s\n' "$(($(date +%s) - started))" "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

test_setup=1
[ "${1:-}" = "--no-test" ] && test_setup=0

# NSIS for the installer; Xvfb and the X tools for starting the installed window; the Linux
# build's libraries for the command line the installed one is compared with.
missing=()
for p in nsis xvfb x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
bash "$root/tools/setup-deps.sh" >&2

# Everything, tested under Wine. Its output goes to standard error: standard output ends with
# the setup's path alone.
bash "$root/tools/cross-windows.sh" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
# Windows' version numbers have four parts.
version4=$version
while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4+=.0; done

say "installing into the staging folder"
stage=$build/stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >"$build/stage.log" 2>&1 ||
  { tail -n 30 "$build/stage.log" >&2; exit 1; }

# The lists of what goes in and what comes out again, file by file.
lists=$build/installer
rm -rf "$lists"; mkdir -p "$lists"
python3 - "$stage" "$lists" <<'PY'
import os
import sys

stage, lists = sys.argv[1], sys.argv[2]
folders, files = [], []
for here, subfolders, names in os.walk(stage):
    subfolders.sort()
    relative = os.path.relpath(here, stage)
    relative = "" if relative == "." else relative
    folders.append(relative)
    files.extend(os.path.join(relative, n) for n in sorted(names))

def windows(path):
    return path.replace("/", "\\")

with open(os.path.join(lists, "files.nsh"), "w", encoding="utf-8") as out:
    for folder in folders:
        out.write('SetOutPath "$INSTDIR%s"\n' % ("\\" + windows(folder) if folder else ""))
        for f in files:
            if os.path.dirname(f) == folder:
                out.write('File "%s"\n' % os.path.join(stage, f))
    out.write('SetOutPath "$INSTDIR"\n')
with open(os.path.join(lists, "unfiles.nsh"), "w", encoding="utf-8") as out:
    for f in files:
        out.write('Delete "$INSTDIR\\%s"\n' % windows(f))
    # Deepest first; RMDir without /r leaves a folder that holds anything else.
    for folder in sorted((f for f in folders if f), key=lambda f: -f.count("/")):
        out.write('RMDir "$INSTDIR\\%s"\n' % windows(folder))
PY

setup=$build/lilan-digest-$version-setup.exe
say "building the installer"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION4="$version4" \
  -DSTAGE="$stage" -DFILES="$lists/files.nsh" -DUNFILES="$lists/unfiles.nsh" \
  -DSIZE_KB="$(du -sk "$stage" | cut -f1)" -DICON="$build/packaging/windows/lilan-digest.ico" \
  -DPUBLISHER="lilan-digest maintainers" -DOUTFILE="$setup" \
  "$root/packaging/windows/installer.nsi" >&2

if [ "$test_setup" -eq 1 ]; then
  say "testing the installer"
  bash "$root/tools/windows-install-test.sh" "$setup" >&2
fi
say "done"
echo "$setup"
