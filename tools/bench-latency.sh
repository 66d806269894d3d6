#!/usr/bin/env bash
# A whole run against a site that answers every request after a delay, as a distant site
# does: one address at a time, several at once, and a bare fetch of the same requests over
# as many connections.
#
# Serves the pages of tools/bench-site/generate.py (200 news pages, each with 5 pages of 20
# comments and the empty page that ends paging: 1 400 requests) from
# tools/bench-site/delay_server.py on loopback, every answer held back DELAY_MS, and times in
# alternating rounds
#   run-1:  a collection run with no wait, one address at a time (the program's default);
#   run-N:  the same run with "同时采集地址数" set to AT_ONCE;
#   bare-N: the same 1 400 requests through libcurl over AT_ONCE connections at once, each
#           taking the next address of the list when it is free.
# Then it prints the times, their medians, and the ratios run-N / bare-N (aimed at: at most
# 1.3) and run-1 / run-N (aimed at: at least 5). The first round checks in the server's log
# that both runs made exactly the requests of the bare fetch, all answered 200.
#
# Usage: tools/bench-latency.sh   (ROUNDS=3 PAGES=200 DELAY_MS=20 AT_ONCE=8 BUILD_DIR=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-3}
PAGES=${PAGES:-200}
DELAY_MS=${DELAY_MS:-20}
AT_ONCE=${AT_ONCE:-8}

source tools/bench-common.sh
build_runner lilan_e2e_run
start_workdir latency

echo "Generating $PAGES news pages and their comment pages..."
python3 tools/bench-site/generate.py --out "$work/site" --pages "$PAGES"
expected=$(awk '/^articles/ {print $2}' "$work/site/expected.txt")
requests=$(wc -l <"$work/site/urls.txt")

python3 tools/bench-site/delay_server.py --site "$work/site" --delay-ms "$DELAY_MS" \
    --log "$work/access.log" >"$work/server.out" &
SERVER_PID=$!
for _ in $(seq 100); do
    grep -q listening "$work/server.out" 2>/dev/null && break
    sleep 0.05
done
port=$(awk '/listening/ {print $2}' "$work/server.out")
[ -n "$port" ] || { echo "the delaying server did not start" >&2; exit 1; }
export http_proxy="http://127.0.0.1:$port" HTTP_PROXY="http://127.0.0.1:$port"
unset no_proxy NO_PROXY
touch "$work/access.log"

passes=(run-1 "run-$AT_ONCE" "bare-$AT_ONCE")
pass_command() {
    case "$1" in
    run-*) echo "$RUNNER run $work/site/addresses.txt $work/out/$round-$1 $expected ${1#run-}" ;;
    bare-*) echo "$RUNNER bare-parallel $work/site/urls.txt ${1#bare-}" ;;
    esac
}
# Every pass writes into a folder of its own (see bench-e2e.sh for why none is removed).
SETTLE=0.2
time_rounds "bare-$AT_ONCE" sorted

python3 tools/bench-site/summary.py "$times" --passes "${passes[@]}" \
    --header "$PAGES addresses, $requests requests each answered after $DELAY_MS ms, $expected articles written per run" \
    --ratio "run-$AT_ONCE/bare-$AT_ONCE:at most 1.3" --ratio "run-1/run-$AT_ONCE:at least 5"
