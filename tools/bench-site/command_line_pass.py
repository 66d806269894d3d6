#!/usr/bin/env python3
"""The command-line pass of tools/bench-e2e.sh: a scheduled task's run, timed from outside.

Writes a settings file such as the main window saves, holding what the in-process run pass
sets (the address list, the article folder, no wait, every cleaning option on; the rest
stays at the window's defaults), starts `PROGRAM --collect --settings FILE` as cron would
(no display), and times the whole process, start-up and exit included.

Usage: command_line_pass.py PROGRAM ADDRESS_LIST OUT_FOLDER EXPECTED_ARTICLES
Prints "cli ms=<wall> cpu-ms=<processor> articles=<n>" as the program's runners do; exits 1
when the run did not end with status 0 or wrote another number of articles.
"""

import os
import resource
import subprocess
import sys
import time


def settings(address_list, out_folder):
    lines = [
        "[基本配置]",
        "新闻地址=" + address_list,
        "保存文件夹=" + out_folder,
        "等待=0",
        "自动去除网址=真",
        "自动去除网页标签=真",
        "自定义替换：=真",
    ]
    return "\r\n".join(lines).encode("gb18030")


def main():
    program, address_list, out_folder, expected = sys.argv[1:5]
    os.makedirs(out_folder, exist_ok=True)
    ini = out_folder + ".ini"
    with open(ini, "wb") as f:
        f.write(settings(address_list, out_folder))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run([program, "--collect", "--settings", ini], env=env, stderr=subprocess.PIPE)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000

    articles = sum(1 for e in os.scandir(out_folder) if e.is_file())
    print("cli ms=%.1f cpu-ms=%.1f articles=%d" % (wall, cpu, articles))
    if done.returncode != 0 or articles != int(expected):
        sys.stderr.write("the command line ended with %d and wrote %d articles, expected %s:\n%s"
                         % (done.returncode, articles, expected, done.stderr.decode("utf-8", "replace")[-2000:]))
        sys.exit(1)


if __name__ == "__main__":
    main()
