#!/usr/bin/env bash
# Tests the Windows setup as a user meets it, under Wine, in a fresh Wine prefix of its own:
#  1. a silent install (/S): the programs, the DLLs and plugins, the Start-menu entry and the
#     entry in the list of installed programs are in place;
#  2. the installed command line, with nothing but the installed folder to load DLLs from,
#     runs against the fixture site and writes the same files, byte for byte, as the Linux
#     command line does with the same settings;
#  3. the installed window program starts and shows its window (on Xvfb);
#  4. a silent uninstall removes every file and entry it installed, and leaves the user's
#     files: settings, harvest record, address list and articles kept beside the program
#     and the settings in %APPDATA%.
#
#   tools/windows-install-test.sh SETUP.exe
#   LILAN_LINUX_CLI  the Linux lilan-digest-cli to compare with; without it, one is built
#                    in the cross build's folder (LILAN_CROSS_BUILD, default build-windows)
# Prints what it checks; ends with "N passed, N failed"; non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
setup=$(realpath "$1")
build=${LILAN_CROSS_BUILD:-$root/build-windows}
wine=$(dpkg -L wine64 | grep -m1 '/wine64$')
wineserver=$(dirname "$wine")/wineserver64

passed=0 failed=0
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok      $what"
  else failed=$((failed + 1)); echo "FAILED  $what"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/lilan-setup-test.XXXXXX")
site_pid="" xvfb_pid="" window_pid=""
finish() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# The Wine prefix is the test's own: a machine with no trace of an earlier install, and the
# Linux user's ~/.wine and menus untouched. No WINEPATH: the installed folder must hold every
# DLL the programs load.
export WINEPREFIX=$work/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEPATH
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

# ---- the Linux command line to compare with ----------------------------------------------
linux_cli=${LILAN_LINUX_CLI:-}
if [ -z "$linux_cli" ]; then
  echo "building the Linux command line to compare with"
  cmake -S "$root" -B "$build/linux-cli" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLILAN_BUILD_UI=OFF -DLILAN_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/linux-cli" -j"${LILAN_CROSS_JOBS:-2}" --target lilan-digest-cli >/dev/null
  linux_cli=$build/linux-cli/lilan-digest-cli
fi

# ---- 1. install ------------------------------------------------------------------------
"$wine" "$setup" /S
"$wineserver" -w
program="$WINEPREFIX/drive_c/Program Files/栎岚文摘机"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/栎岚文摘机.lnk"
installed=$(cd "$program" 2>/dev/null && find . -type f | sort)
for f in lilan-digest.exe lilan-digest-cli.exe uninstall.exe manual.html Qt6Core.dll \
         Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
         platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
  check "installed: $f" test -f "$program/$f"
done
check "nothing of the tests is installed (Qt6Test)" test ! -e "$program/Qt6Test.dll"
check "Start-menu entry 栎岚文摘机" test -f "$menu"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\lilan-digest'
registry_value() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
version=$(basename "$setup" | sed -n 's/^lilan-digest-\(.*\)-setup\.exe$/\1/p')
check "uninstall entry: version $version" test "$(registry_value DisplayVersion)" = "$version"
check "uninstall entry: publisher" test -n "$(registry_value Publisher)"
check "uninstall entry: uninstaller" grep -q 'uninstall.exe' <<<"$(registry_value UninstallString)"
check "uninstall entry: icon" grep -q 'lilan-digest.exe,0' <<<"$(registry_value DisplayIcon)"
check "uninstall entry: size" grep -q '^0x[0-9a-f]*[1-9a-f]' <<<"$(registry_value EstimatedSize)"

# ---- 2. the command line against the fixture site ---------------------------------------
python3 "$root/tools/fixture-site/server.py" --port 0 >"$work/site-port" &
site_pid=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/site-port" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$work/site-port")
[ -n "$port" ] || { echo "the fixture site did not start" >&2; exit 1; }
export http_proxy=http://127.0.0.1:$port

# The same settings for both runs, each with its own folders: an address list of the demo's
# kinds of page, the articles' folder, no wait and no shuffling, so that both runs compose
# the same articles. Local text (GB18030), CR LF, as the window saves it.
write_settings() { # write_settings FOLDER FOLDER_AS_THE_PROGRAM_SEES_IT
  python3 - "$1" "$2" <<'PY'
import os
import sys

folder, seen = sys.argv[1], sys.argv[2]
sep = "\\" if "\\" in seen else "/"
os.makedirs(os.path.join(folder, "文章"), exist_ok=True)
addresses = [
    "http://news.qq.com/a/20130829/004583.htm",
    "http://news.qq.com/a/20130829/010201.htm",
    "http://view.news.qq.com/intouchtoday/index.htm?2534",
    "http://coral.qq.com/1003419917",
]
with open(os.path.join(folder, "新闻地址.txt"), "wb") as f:
    f.write("".join(a + "\r\n" for a in addresses).encode("gb18030"))
lines = ["[基本配置]", "新闻地址=" + seen + sep + "新闻地址.txt", "保存文件夹=" + seen + sep + "文章",
         "等待=0", "打乱项目=假"]
with open(os.path.join(folder, "栎岚文摘机.ini"), "wb") as f:
    f.write("\r\n".join(lines).encode("gb18030"))
PY
}
mkdir -p "$work/linux" "$work/windows"
write_settings "$work/linux" "$work/linux"
write_settings "$work/windows" "Z:${work//\//\\}\\windows"

status=0
"$linux_cli" --collect --settings "$work/linux/栎岚文摘机.ini" >"$work/linux.out" 2>&1 || status=$?
check "Linux command line: exit status 0" test "$status" -eq 0
status=0
"$wine" "$program/lilan-digest-cli.exe" --collect --settings "Z:${work//\//\\}\\windows\\栎岚文摘机.ini" \
  >"$work/windows.out" 2>&1 || status=$?
check "installed command line: exit status 0" test "$status" -eq 0
count=$(find "$work/windows/文章" -type f | wc -l)
check "installed command line: articles written ($count)" test "$count" -gt 0
check "installed command line: the same files, byte for byte, as on Linux" \
  diff -r "$work/linux/文章" "$work/windows/文章"
status=0
"$wine" "$program/lilan-digest-cli.exe" --version >"$work/version.out" 2>&1 || status=$?
check "installed command line: --version names $version" grep -q "$version" "$work/version.out"

# ---- 3. the window -----------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
fi
# Started with no options, as the Start menu starts it; from its folder, as the shortcut does.
(cd "$program" && exec "$wine" "$program/lilan-digest.exe") >/dev/null 2>&1 &
window_pid=$!
shown=0
for _ in $(seq 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"lilan-digest.exe"'; then shown=1; break; fi
  kill -0 "$window_pid" 2>/dev/null || break
  sleep 0.2
done
check "installed window program: its window is shown" test "$shown" -eq 1
check "installed window program: still running" kill -0 "$window_pid"
"$wineserver" -k >/dev/null 2>&1 || true
wait "$window_pid" 2>/dev/null || true
window_pid=""

# ---- 4. uninstall --------------------------------------------------------------------------
# The user's files: a portable user's, beside the program, and the settings in %APPDATA%.
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/lilan-digest"
mkdir -p "$appdata" "$program/文章"
printf '[基本配置]\r\n等待=777' >"$program/栎岚文摘机.ini"
printf 'record' >"$program/栎岚文摘机.db"
printf 'http://news.qq.com/a/1.htm\r\n' >"$program/新闻地址.txt"
printf '文章' >"$program/文章/一篇.txt"
printf '[基本配置]\r\n等待=555' >"$appdata/栎岚文摘机.ini"
user_files=("$program/栎岚文摘机.ini" "$program/栎岚文摘机.db" "$program/新闻地址.txt"
            "$program/文章/一篇.txt" "$appdata/栎岚文摘机.ini")
sums_before=$(md5sum "${user_files[@]}")

"$wine" "$program/uninstall.exe" /S
"$wineserver" -w
left=""
while read -r f; do
  [ -e "$program/$f" ] && left+=" $f"
done <<<"$installed"
check "uninstalled: every installed file is gone${left:+ (left:$left)}" test -z "$left"
check "uninstalled: the Start-menu entry is gone" test ! -e "$menu"
check "uninstalled: the uninstall entry is gone" test -z "$(registry_value DisplayName)"
check "uninstalled: the user's files stay, unchanged" test "$(md5sum "${user_files[@]}" 2>&1)" = "$sums_before"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
