#!/usr/bin/env python3
"""Times the program against anchors run side by side on the same machine.

Each row alternates runs of the program and of its anchors, each in fresh
folders of its own, and prints the ratio of the medians:

1. a scan of a large match list with no equal line, against `grep -cxF`
   and `rg -c -x -F` (ripgrep, when it is installed) on the same file;
2. the same list searched for an identity that looks like every line of it
   (the same prefix, digits and length), against the scan of row 1;
3. a run in a lived-in folder (a 5,000-line list with one match, a target
   list and an activity log of 20,000 records each), against the request
   floor (tests/request_floor.cpp: the program's system requests and
   nothing else) and, for scale, /bin/true;
4. a run on a fresh copy of the bundled example, against the same;
5. many equal lines (one addition each), against the request floor and a
   bash loop that appends the same two records with `>>` per match;

and last the peak resident memory of the program in each of them.

usage: speed.py BUILD_DIR [--list-mb N] [--runs N] [--start-runs N] [--additions N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = b"SOURCE.TXT,TARGET.LST,ACTIVITY.LOG\r\n"
ADDED = b" has been added to VORNE.DAT on 12-22-2026 at 06:30:00\r\n"


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def member(i):
    """The i-th line of a generated list: distinct for every i below ten
    million, in no order."""
    return b"member-%07d-of-the-list" % (i * 7919 % 10000000)


def write_list(path, megabytes):
    """Writes the list; returns a line of the same look that it lacks."""
    with open(path, "wb") as out:
        written, i = 0, 0
        while written < megabytes * 1024 * 1024:
            line = member(i) + b"\r\n"
            out.write(line)
            written += len(line)
            i += 1
    return member(i)


def run(argv, cwd, ok=(0,)):
    """Wall time of one run in seconds."""
    start = time.perf_counter()
    status = subprocess.call(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status not in ok:
        raise SystemExit("%s exited with %d" % (argv[0], status))
    return elapsed


def peak_memory(argv, cwd):
    """Peak resident memory of one run in KiB, as GNU time measures it
    (a forked Python's pages would count otherwise)."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, cwd=cwd,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def alternate(calls, runs):
    """Medians of `runs` rounds of the calls in turn; each call gets a fresh
    folder from its setup (not timed) and returns the time of its run."""
    times = [[] for _ in calls]
    for _ in range(runs):
        for call, kept in zip(calls, times):
            kept.append(call())
    return [statistics.median(kept) for kept in times]


def settle(path):
    """Puts a fresh copy on disk before it is timed, as a folder in use has
    long been: a run that flushes what it wrote must not pay for the copy."""
    for name in os.listdir(path):
        fd = os.open(os.path.join(path, name), os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


class Folders:
    def __init__(self, root):
        self.root = root
        self.count = 0

    def fresh(self, template):
        """A copy of `template`, made anew for each run."""
        self.count += 1
        path = os.path.join(self.root, "run-%d" % self.count)
        shutil.copytree(template, path)
        settle(path)
        return path

    def done(self, path):
        shutil.rmtree(path, ignore_errors=True)


def timed_in_copy(folders, template, argv):
    def one():
        path = folders.fresh(template)
        try:
            return run(argv, path, ok=(0, 1))
        finally:
            folders.done(path)
    return one


def make(root, name, files):
    path = os.path.join(root, name)
    os.makedirs(path)
    for file_name, content in files.items():
        if callable(content):
            content(os.path.join(path, file_name))
        else:
            write(os.path.join(path, file_name), content)
    return path


def row(label, prog, anchor, anchor_name, goal=None):
    print("%-34s program %9.3f ms   %-22s %9.3f ms   ratio %5.2f%s"
          % (label, prog * 1000, anchor_name, anchor * 1000, prog / anchor,
             " (goal <= %s)" % goal if goal else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--list-mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--start-runs", type=int, default=300)
    parser.add_argument("--additions", type=int, default=20000)
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "skeldarn"))
    floor = os.path.abspath(os.path.join(args.build, "tests", "request_floor"))
    if not os.access(floor, os.X_OK):
        print("no request floor at %s (build with -DSKELDARN_BENCH=ON): its rows are skipped" % floor)
        floor = None
    rg = shutil.which("rg")
    if rg is None:
        print("ripgrep is not installed (Debian package ripgrep): its row is skipped")
    identity = b"nobody-matches-this"

    with tempfile.TemporaryDirectory() as root:
        folders = Folders(root)
        templates = os.path.join(root, "templates")
        os.makedirs(templates)

        # 1. The scan. The list is large: every side reads it where it lies.
        lacking = []
        big = make(templates, "big", {"SKELDARN.CFG": CONFIG, "SOURCE.TXT": b"x," + identity + b"\r\n",
                                      "SKELDARN.DAT": lambda p: lacking.append(write_list(p, args.list_mb))})
        grep = ["grep", "-cxF", identity.decode(), "SKELDARN.DAT"]
        calls = [lambda: run([program], big), lambda: run(grep, big, ok=(0, 1))]
        if rg:
            calls.append(lambda: run([rg, "-c", "-x", "-F", identity.decode(), "SKELDARN.DAT"], big, ok=(0, 1)))
        run(grep, big, ok=(0, 1))  # all start from a warm page cache
        times = alternate(calls, args.runs)
        label = "scan of %d MB, no equal line" % args.list_mb
        row(label, times[0], times[1], "grep -cxF", "0.8")
        if rg:
            row(label, times[0], times[2], "rg -c -x -F", "0.9")
        memory = {"scan": peak_memory([program], big)}

        # 2. The same list, and an identity that looks like each of its lines.
        alike = make(templates, "alike", {"SKELDARN.CFG": CONFIG, "SOURCE.TXT": b"x," + lacking[0] + b"\r\n"})
        os.symlink(os.path.join(big, "SKELDARN.DAT"), os.path.join(alike, "SKELDARN.DAT"))
        prog, anchor = alternate([lambda: run([program], alike), lambda: run([program], big)], args.runs)
        row("the same, lines like the identity", prog, anchor, "its no-match scan", "1.1")

        # 3. A lived-in folder.
        records = args.additions
        lived = make(templates, "lived", {
            "SKELDARN.CFG": CONFIG, "SOURCE.TXT": b"x,member-0000042-of-the-list\r\n",
            "SKELDARN.DAT": b"".join(b"member-%07d-of-the-list\r\n" % i for i in range(5000)),
            "TARGET.LST": b"member-0000042-of-the-list\r\n" * records,
            "ACTIVITY.LOG": (b"member-0000042-of-the-list" + ADDED) * records})
        # 4. The bundled example.
        example = os.path.join(HERE, "..", "example")
        for label, template in (("run in a lived-in folder", lived), ("run on the example", example)):
            calls = [timed_in_copy(folders, template, [program]), timed_in_copy(folders, template, ["/bin/true"])]
            if floor:
                calls.append(timed_in_copy(folders, template, [floor]))
            times = alternate(calls, args.start_runs)
            if floor:
                row(label, times[0], times[2], "request floor", "1.05")
            row(label, times[0], times[1], "/bin/true")
        memory["lived-in"] = peak_memory([program], folders.fresh(lived))

        # 5. Many additions.
        many = make(templates, "many", {"SKELDARN.CFG": CONFIG, "SOURCE.TXT": b"x,abc\r\n",
                                        "SKELDARN.DAT": b"abc\r\n" * args.additions})
        loop = ["bash", "-c", "for ((i = 0; i < %d; i++)); do printf 'abc\\r\\n' >> TARGET.LST; "
                "printf 'abc%s' >> ACTIVITY.LOG; done" % (args.additions, ADDED.decode().replace("\r\n", "\\r\\n"))]
        calls = [timed_in_copy(folders, many, [program]), timed_in_copy(folders, many, loop)]
        if floor:
            calls.append(timed_in_copy(folders, many, [floor]))
        times = alternate(calls, max(3, args.runs))
        label = "%d additions" % args.additions
        if floor:
            row(label, times[0], times[2], "request floor", "1.05")
        row(label, times[0], times[1], "bash loop with >>")
        memory["additions"] = peak_memory([program], folders.fresh(many))

        print("peak resident memory: " + ", ".join("%s %d KiB" % item for item in memory.items())
              + " (goal <= 2048 KiB each)")


if __name__ == "__main__":
    main()
