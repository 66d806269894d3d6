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
    run-*) echo "$RUNNER run $work/site/addresses.txt $work/out $expected ${1#run-}" ;;
    bare-*) echo "$RUNNER bare-parallel $work/site/urls.txt ${1#bare-}" ;;
    esac
}
ms_of() { sed -n 's/^[a-z-]* ms=\([0-9.]*\).*/\1/p' <<<"$1"; }
cpu_of() { sed -n 's/.* cpu-ms=\([0-9.]*\).*/\1/p' <<<"$1"; }
log_lines() { wc -l <"$work/access.log"; }

times="$work/times.txt"
: >"$times"
for round in $(seq "$ROUNDS"); do
    row="$round"
    cpus=""
    for pass in "${passes[@]}"; do
        rm -rf "$work/out"
        before=$(log_lines)
        line=$($(pass_command "$pass"))
        sleep 0.2
        after=$(log_lines)
        if [ "$round" -eq 1 ]; then
            # Several at once answer in another order: compare the sorted requests.
            sed -n "$((before + 1)),${after}p" "$work/access.log" | sort >"$work/$pass-requests.txt"
            echo "$line"
        fi
        row="$row $(ms_of "$line")"
        cpus="$cpus $(cpu_of "$line")"
    done
    if [ "$round" -eq 1 ]; then
        for pass in "${passes[@]}"; do
            if ! cmp -s "$work/bare-$AT_ONCE-requests.txt" "$work/$pass-requests.txt"; then
                echo "The $pass pass and the bare fetch did not make the same requests:" >&2
                diff "$work/bare-$AT_ONCE-requests.txt" "$work/$pass-requests.txt" | head -20 >&2
                exit 1
            fi
        done
        if [ "$(wc -l <"$work/bare-$AT_ONCE-requests.txt")" -ne "$requests" ] ||
            grep -qv ' 200 [0-9]*$' "$work/bare-$AT_ONCE-requests.txt"; then
            echo "The passes did not make their $requests requests with answers 200." >&2
            exit 1
        fi
        echo "Checked: every pass (${passes[*]}) made the same $requests requests, all answered 200."
    fi
    echo "$row$cpus" >>"$times"
done

python3 - "$times" "$PAGES" "$requests" "$expected" "$DELAY_MS" "${passes[@]}" <<'EOF'
import os, statistics, sys
pages, requests, articles, delay = sys.argv[2:6]
passes = sys.argv[6:]
rows = [line.split() for line in open(sys.argv[1])]
k = len(passes)
model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print("\nMachine: %d cores, %s; load average %s" % (os.cpu_count(), model, " ".join(open("/proc/loadavg").read().split()[:3])))
print("%s addresses, %s requests each answered after %s ms, %s articles written per run" % (pages, requests, delay, articles))
print("round " + "".join("%14s" % ("%s (ms)" % p) for p in passes))
for r in rows:
    print("%5s " % r[0] + "".join("%14.1f" % float(v) for v in r[1:1 + k]))
wall = {p: statistics.median(float(r[1 + i]) for r in rows) for i, p in enumerate(passes)}
cpu = {p: statistics.median(float(r[1 + k + i]) for r in rows) for i, p in enumerate(passes)}
print("median" + "".join("%14.1f" % wall[p] for p in passes))
print("processor time (medians, ms):" + ",".join(" %s %.1f" % (p, cpu[p]) for p in passes))
one, many, bare = passes
print("ratio %s / %s: %.3f (aimed at: at most 1.3)" % (many, bare, wall[many] / wall[bare]))
print("ratio %s / %s: %.2f (aimed at: at least 5)" % (one, many, wall[one] / wall[many]))
EOF
