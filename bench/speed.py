#!/usr/bin/env python3
"""Times the program against its limits.

1. A scan of a large match list with no line equal to the identity, against
   a minimal reader that makes the same read requests (128 bytes at a time,
   to the end) and nothing else: the ratio of median wall times.
2. The peak resident memory of the program on that list and on a 1 MB list.
3. A run on the bundled example against /bin/true: the ratio of medians.

Runs alternate, so a change of machine load hits both sides alike.
usage: speed.py BUILD_DIR [--list-mb N] [--runs N] [--start-runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def write_list(path, megabytes):
    with open(path, "wb") as out:
        written, i = 0, 0
        while written < megabytes * 1024 * 1024:
            line = b"member-%07d-of-the-list\r\n" % (i * 7919 % 10000000)
            out.write(line)
            written += len(line)
            i += 1


def run(argv, cwd):
    """Wall time of one run in seconds."""
    start = time.perf_counter()
    status = subprocess.call(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s exited with %d" % (argv[0], status))
    return elapsed


def peak_memory(argv, cwd):
    """Peak resident memory of one run in KiB, as GNU time measures it
    (a forked Python's pages would count otherwise)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.check_call(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def alternate(first, second, runs):
    a, b = [], []
    for _ in range(runs):
        a.append(first())
        b.append(second())
    return statistics.median(a), statistics.median(b)


def scan_dir(root, name, megabytes):
    path = os.path.join(root, name)
    os.makedirs(path)
    with open(os.path.join(path, "SKELDARN.CFG"), "wb") as cfg:
        cfg.write(b"SOURCE.TXT,TARGET.LST,ACTIVITY.LOG\r\n")
    with open(os.path.join(path, "SOURCE.TXT"), "wb") as source:
        source.write(b"x,nobody-matches-this\r\n")
    write_list(os.path.join(path, "SKELDARN.DAT"), megabytes)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--list-mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--start-runs", type=int, default=200)
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "skeldarn"))
    minimal = os.path.abspath(os.path.join(args.build, "bench", "minimal_reader"))

    with tempfile.TemporaryDirectory() as root:
        big = scan_dir(root, "big", args.list_mb)
        small = scan_dir(root, "small", 1)
        big_list = os.path.join(big, "SKELDARN.DAT")
        run([minimal, big_list], big)  # both start from a warm page cache
        prog, floor = alternate(lambda: run([program], big), lambda: run([minimal, big_list], big), args.runs)
        print("scan of %d MB: program %.3f s, minimal reader %.3f s, ratio %.3f (goal <= 1.10)"
              % (args.list_mb, prog, floor, prog / floor))
        rss_big = max(peak_memory([program], big) for _ in range(3))
        rss_small = max(peak_memory([program], small) for _ in range(3))
        print("peak resident memory: %d KiB on %d MB, %d KiB on 1 MB (goal <= 4096 KiB, not growing)"
              % (rss_big, args.list_mb, rss_small))

        def fresh_example():
            # Each run starts from the example as it is shipped; the copy is not timed.
            example = os.path.join(root, "example")
            shutil.rmtree(example, ignore_errors=True)
            shutil.copytree(os.path.join(HERE, "..", "example"), example)
            return example

        start, true = alternate(lambda: run([program], fresh_example()), lambda: run(["/bin/true"], fresh_example()),
                                args.start_runs)
        print("run on the example: program %.2f ms, /bin/true %.2f ms, ratio %.2f (goal <= 1.5)"
              % (start * 1000, true * 1000, start / true))


if __name__ == "__main__":
    main()
