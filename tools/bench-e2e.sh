#!/usr/bin/env bash
# The cost of a whole run beside the cost of its page fetches.
#
# Serves 200 news pages and their comment threads (5 pages of 20 comments and the empty
# page that ends paging) as static files from nginx on loopback, answering for the
# program's real host names as an HTTP proxy. Then, in alternating rounds, times
#   run:    a collection run with no wait, through the program's own driver, web client and
#           article writer, with the default settings and every cleaning option on, but no
#           window (an in-memory form stands in for it);
#   window: the same run through the program's real main window on an Xvfb display,
#           started by a synthetic click on "开始采集" and timed to its summary message;
#   cli:    the same run as a scheduled task starts it: `lilan-digest-cli --collect` with a
#           settings file holding the run's settings, no display, timed from outside as a
#           whole process (tools/bench-site/command_line_pass.py);
#   new:    the windowless run with "只采集新评论" checked and a fresh record: what keeping
#           the record of 1 000 articles costs;
#   window-new: the window pass with that box checked and a fresh record (asked for by name
#           in PASSES: it is not among the passes run by default);
#   client: the same requests through the program's web client alone, which tells how
#           much of the difference is the request object's;
#   bare:   the same requests in the same order through one reused libcurl handle;
#   python: the same job done by a plain Python script (tools/bench-site/whole_job.py:
#           http.client, re and file writes), the yardstick of a simple tool;
# and prints the times, their medians and the ratios window / bare, window / run,
# cli / run, run / bare and python / window. The first round checks in nginx's log that every pass
# made exactly the same requests with the same answers.
#
# BASELINE=<another source tree of the program> also times that tree's run and window
# passes in the same rounds (its runners are built in BASELINE/$BUILD_DIR), so that two
# builds are compared side by side on the same server at the same moment.
#
# Usage: tools/bench-e2e.sh            (ROUNDS=5 PAGES=200 BUILD_DIR=build-bench by default)
#        PROFILE=perf.data tools/bench-e2e.sh   also records three more runs with perf
#                                              (call graphs from DWARF) into that file;
#                                              CALL_GRAPH=fp for a build with frame pointers,
#                                              PROFILE_PASS=<pass> for another pass than run
#        INSTRUCTIONS=1 tools/bench-e2e.sh    also counts the instructions of a run and a new pass
#                                              ("A B" instead of 1: of those two passes)
#                                              under Callgrind (Debian's valgrind); CALLGRIND_OUT=<folder>
#                                              keeps their profiles for callgrind_annotate
# Installs nginx from Debian's packages when it is missing; Xvfb comes with the set-up.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-5}
PAGES=${PAGES:-200}

find_nginx() { command -v nginx 2>/dev/null || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true; }
NGINX=$(find_nginx)
if [ -z "$NGINX" ]; then
    echo "Installing nginx from Debian's packages..."
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends nginx >/dev/null
    NGINX=$(find_nginx)
    [ -n "$NGINX" ] || { echo "nginx could not be installed" >&2; exit 1; }
fi

source tools/bench-common.sh
build_runner lilan_window_run
WINDOW_RUNNER=$RUNNER
build_runner lilan-digest-cli
CLI_PROGRAM="$BUILD_DIR/lilan-digest-cli"
build_runner lilan_e2e_run
OLD_RUNNER=""
OLD_WINDOW_RUNNER=""
if [ -n "${BASELINE:-}" ]; then
    (cd "$BASELINE" && build_runner lilan_e2e_run && build_runner lilan_window_run)
    OLD_RUNNER="$BASELINE/$BUILD_DIR/bench/lilan_e2e_run"
    OLD_WINDOW_RUNNER="$BASELINE/$BUILD_DIR/bench/lilan_window_run"
fi

start_workdir e2e

echo "Generating $PAGES news pages and their comment pages..."
python3 tools/bench-site/generate.py --out "$work/site" --pages "$PAGES"
expected=$(awk '/^articles/ {print $2}' "$work/site/expected.txt")
requests=$(wc -l <"$work/site/urls.txt")

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/temp" "$work/out"
user_line=""
# Workers of a master started by root would run as "nobody" and could not read the files.
if [ "$(id -u)" -eq 0 ]; then user_line="user root;"; fi
cat >"$work/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
    types { text/html htm; application/json json; }
    default_type application/octet-stream;
    log_format bench '\$request \$status \$body_bytes_sent';
    access_log $work/access.log bench;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    sendfile on;
    tcp_nodelay on;
    keepalive_requests 1000000;
    keepalive_timeout 120s;
    open_file_cache max=4096;

    # A request sent to a proxy names its host in the request line; nginx picks the server
    # by that name, so these two answer for the program's real hosts.
    server {
        listen 127.0.0.1:$port;
        server_name news.qq.com;
        root $work/site/news;
    }
    server {
        listen 127.0.0.1:$port;
        server_name coral.qq.com;
        root $work/site/coral;
        location ~ ^/article/(\d+)/comment\$ {
            default_type application/json;
            try_files /c/\$1/p\$arg_commentid.json =404;
        }
    }
}
EOF
"$NGINX" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
SERVER_PID=$!
for _ in $(seq 50); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
    sleep 0.1
done

export http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port"
unset no_proxy NO_PROXY

# One X server for every window pass, on a display number it picks itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
XVFB_PID=$!
trap 'kill "$XVFB_PID" 2>/dev/null || true; stop_and_clean' EXIT
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$work/display")" QT_QPA_PLATFORM=xcb
# Qt wants a private runtime folder; without one it warns on every window pass.
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"

"$RUNNER" bare "$work/site/urls.txt" >/dev/null # warms nginx's caches and the page cache
sleep 0.3 # nginx writes a request's log line after answering it: let the last one land

# PASSES="run window" times only those passes (bare always runs: it is the yardstick).
read -r -a passes <<<"${PASSES:-run window cli new client bare python}"
if [[ " ${passes[*]} " != *" bare "* ]]; then passes+=(bare); fi
if [ -n "$OLD_RUNNER" ]; then passes+=(old-run old-window); fi
# Every pass writes into a folder of its own, and none is removed before the end: an ext4
# without a journal skips the inodes freed in the last minute on every file it creates, so
# removing one pass's 1 000 files would make the next pass's creates cost O(n) each.
pass_command() {
    local out="$work/out/$round-$1"
    case "$1" in
    run) echo "$RUNNER run $work/site/addresses.txt $out $expected" ;;
    window) echo "$WINDOW_RUNNER $work/site/addresses.txt $out $expected" ;;
    cli) echo "python3 tools/bench-site/command_line_pass.py $CLI_PROGRAM $work/site/addresses.txt $out $expected" ;;
    new) echo "$RUNNER run-new $work/site/addresses.txt $out $expected $out.db" ;;
    window-new) echo "$WINDOW_RUNNER $work/site/addresses.txt $out $expected $out.db" ;;
    client) echo "$RUNNER client $work/site/urls.txt" ;;
    bare) echo "$RUNNER bare $work/site/urls.txt" ;;
    python) echo "python3 tools/bench-site/whole_job.py $work/site/addresses.txt $out $expected" ;;
    old-run) echo "$OLD_RUNNER run $work/site/addresses.txt $out $expected" ;;
    old-window) echo "$OLD_WINDOW_RUNNER $work/site/addresses.txt $out $expected" ;;
    esac
}

time_rounds bare

if [ -n "${PROFILE:-}" ]; then
    profiled=""
    for round in profile-1 profile-2 profile-3; do
        profiled+="$(pass_command "${PROFILE_PASS:-run}") >/dev/null; "
    done
    perf record -q --call-graph "${CALL_GRAPH:-dwarf,32768}" -F 4000 -o "$PROFILE" -- bash -c "$profiled"
    echo "Profile of three runs in $PROFILE (perf report -i $PROFILE --no-children)"
fi

# INSTRUCTIONS=1: one more run and new pass each under Callgrind, whose instruction counts do
# not drift with the machine's load as times do: the record's cost, exactly. INSTRUCTIONS="A B"
# counts two other passes (say "window window-new").
if [ -n "${INSTRUCTIONS:-}" ]; then
    counted() {
        local round=counted
        # shellcheck disable=SC2046 # the pass's command, split into its words
        valgrind --tool=callgrind --callgrind-out-file="$work/out/$1.callgrind" $(pass_command "$1") \
            >/dev/null 2>&1 || { echo "the $1 pass failed under Callgrind" >&2; exit 1; }
        sed -n 's/^summary: //p' "$work/out/$1.callgrind"
        if [ -n "${CALLGRIND_OUT:-}" ]; then cp "$work/out/$1.callgrind" "$CALLGRIND_OUT/$1.callgrind"; fi
    }
    [ "$INSTRUCTIONS" = 1 ] && INSTRUCTIONS="run new"
    read -r first second <<<"$INSTRUCTIONS"
    first_ir=$(counted "$first")
    second_ir=$(counted "$second")
    echo "instructions (Callgrind): $first $first_ir, $second $second_ir," \
         "$second / $first $(python3 -c "print(f'{$second_ir / $first_ir:.3f}')")"
fi

python3 tools/bench-site/summary.py "$times" --passes "${passes[@]}" \
    --header "$PAGES addresses, $requests requests, $expected articles written per run" \
    --per-request "$requests" --own-work run client "$expected" \
    --ratio run/bare --ratio "window/bare:at most 1.5" --ratio "window/run:at most 1.1" \
    --ratio "cli/run:at most 1.05" --ratio "new/run:at most 1.05" --ratio "window-new/window:at most 1.05" \
    --ratio "python/window:at least 1.3" \
    --ratio old-run/bare --ratio old-window/bare --ratio old-window/old-run
