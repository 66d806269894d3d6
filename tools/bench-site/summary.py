"""Prints the figures of a benchmark's timed rounds (tools/bench-common.sh, time_rounds).

    summary.py TIMES --passes P1 P2 ... --header LINE [--header LINE ...]
               [--ratio A/B[:AIM]] ... [--own-work RUN CLIENT ARTICLES] [--per-request N]

TIMES holds one line per round: the round, then each pass's wall time, then each pass's
processor time, in milliseconds. Prints the machine, the header lines, every round, the
medians, and each asked-for ratio of median wall times (with its aim, when given).
"""
import argparse
import os
import statistics


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("times")
    parser.add_argument("--passes", nargs="+", required=True)
    parser.add_argument("--header", action="append", default=[])
    parser.add_argument("--ratio", action="append", default=[])
    parser.add_argument("--own-work", nargs=3, metavar=("RUN", "CLIENT", "ARTICLES"))
    parser.add_argument("--per-request", type=int)
    args = parser.parse_args()

    passes = args.passes
    k = len(passes)
    rows = [line.split() for line in open(args.times) if line.strip()]
    model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print("\nMachine: %d cores, %s; load average %s" % (os.cpu_count(), model, load))
    for line in args.header:
        print(line)
    print("round " + "".join("%14s" % ("%s (ms)" % p) for p in passes))
    for r in rows:
        print("%5s " % r[0] + "".join("%14.1f" % float(v) for v in r[1:1 + k]))
    wall = {p: statistics.median(float(r[1 + i]) for r in rows) for i, p in enumerate(passes)}
    cpu = {p: statistics.median(float(r[1 + k + i]) for r in rows) for i, p in enumerate(passes)}
    print("median" + "".join("%14.1f" % wall[p] for p in passes))
    print("processor time (medians, ms):" + ",".join(" %s %.1f" % (p, cpu[p]) for p in passes))
    if args.per_request:
        print("per request (medians): "
              + ", ".join("%s %.1f us" % (p, 1000 * wall[p] / args.per_request) for p in passes))
    if args.own_work:
        run, client, articles = args.own_work
        if run in cpu and client in cpu:
            print("the run's own work beyond the client: %.1f us of processor time per article"
                  % (1000 * (cpu[run] - cpu[client]) / int(articles)))
    for spec in args.ratio:
        pair, _, aim = spec.partition(":")
        a, b = pair.split("/")
        if a in wall and b in wall:
            print("ratio %s / %s: %.3f%s" % (a, b, wall[a] / wall[b], " (aimed at: %s)" % aim if aim else ""))


if __name__ == "__main__":
    main()
