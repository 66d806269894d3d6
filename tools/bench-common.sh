# What the whole-run scripts (bench-e2e.sh, bench-latency.sh, soak.sh) share; sourced, not run.
#
#   build_runner TARGET   builds bench/TARGET in $BUILD_DIR (configured without the windows
#                         when new, unless TARGET needs them) and sets RUNNER to it
#   start_workdir NAME    makes a temporary folder work=/tmp/lilan-NAME.XXXXXX; on exit the
#                         server whose pid is in SERVER_PID (if any) is stopped and the folder removed
#   time_rounds, ms_of, cpu_of   the timed rounds of the benchmarks (below); their figures are
#                         printed by tools/bench-site/summary.py

build_runner() {
    # Only the window pass needs the windows.
    local ui=OFF
    if [ "$1" = lilan_window_run ]; then ui=ON; fi
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DLILAN_BUILD_UI=$ui -DLILAN_BUILD_BENCH=ON >/dev/null
    elif [ $ui = ON ] && ! grep -q '^LILAN_BUILD_UI:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
        cmake -S . -B "$BUILD_DIR" -DLILAN_BUILD_UI=ON >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j2 --target "$1" >/dev/null
    RUNNER="$BUILD_DIR/bench/$1"
}

SERVER_PID=""
stop_and_clean() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}

start_workdir() {
    work=$(mktemp -d "/tmp/lilan-$1.XXXXXX")
    trap stop_and_clean EXIT
}

# What a timed pass prints: "<pass> ms=<wall> cpu-ms=<processor> ...".
ms_of() { sed -n 's/^[a-z-]* ms=\([0-9.]*\).*/\1/p' <<<"$1"; }
cpu_of() { sed -n 's/.* cpu-ms=\([0-9.]*\).*/\1/p' <<<"$1"; }

# time_rounds REFERENCE [sorted]
#   Runs every pass of the array `passes`, each through the caller's `pass_command PASS`
#   (which may use $round), in ROUNDS alternating rounds, and writes one line per round,
#   "round walls... processors...", to $work/times.txt. In the first round it prints each
#   pass's line and checks in $work/access.log (one line per answered request, ending in
#   "STATUS BYTES") that every pass made the same requests as the REFERENCE pass, $requests
#   of them, all answered 200; "sorted" compares them sorted, for passes that use several
#   connections at once. SETTLE (seconds, 0.3 by default) lets the server log its last answer.
time_rounds() {
    local reference=$1 order=${2:-}
    times="$work/times.txt"
    : >"$times"
    for round in $(seq "$ROUNDS"); do
        local row="$round" cpus="" pass line before after
        for pass in "${passes[@]}"; do
            before=$(wc -l <"$work/access.log")
            line=$($(pass_command "$pass"))
            sleep "${SETTLE:-0.3}"
            after=$(wc -l <"$work/access.log")
            if [ "$round" -eq 1 ]; then
                sed -n "$((before + 1)),${after}p" "$work/access.log" |
                    if [ "$order" = sorted ]; then sort; else cat; fi >"$work/$pass-requests.txt"
                echo "$line"
            fi
            row="$row $(ms_of "$line")"
            cpus="$cpus $(cpu_of "$line")"
        done
        if [ "$round" -eq 1 ]; then check_same_requests "$reference"; fi
        echo "$row$cpus" >>"$times"
    done
}

check_same_requests() {
    local reference="$work/$1-requests.txt" pass
    for pass in "${passes[@]}"; do
        if ! cmp -s "$reference" "$work/$pass-requests.txt"; then
            echo "The $pass pass and the $1 pass did not make the same requests:" >&2
            diff "$reference" "$work/$pass-requests.txt" | head -20 >&2
            exit 1
        fi
    done
    if [ "$(wc -l <"$reference")" -ne "$requests" ] || grep -qv ' 200 [0-9]*$' "$reference"; then
        echo "The passes did not make their $requests requests with answers 200." >&2
        exit 1
    fi
    echo "Checked: every pass (${passes[*]}) made the same $requests requests, all answered 200."
}
