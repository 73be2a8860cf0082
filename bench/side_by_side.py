#!/usr/bin/env python3
"""Times two or more builds of the program side by side, interleaved.

    bench/side_by_side.py PROGRAM PROGRAM... [--make-corpus PATH] [--size MB] [--runs N]
                          [--through COMMAND]

Each text (ordinary, hostile, and ordinary at -w80) is written by
make_corpus and put into the page cache as a file read from disk; then the
programs take turns on it, run after run, so that a change in the
machine's speed falls on all of them alike.  Each figure is the best of N
runs, each ratio the time of a program against the first one's.  The
programs must write the same bytes, or the comparison stops.  With
--through, each run writes into a pipe that COMMAND (say, cat) reads and
writes on to /dev/null, and is timed until both have ended.
"""

import argparse
import shlex
import subprocess
import sys
import tempfile
import time

from compare import digest, run, text_file

CASES = (("ordinary", []), ("hostile", []), ("ordinary", ["-w80"]))


def run_through(argv, reader):
    """Wall seconds of argv writing into a pipe that the command reader reads."""
    start = time.perf_counter()
    with subprocess.Popen(reader, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) as child:
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=child.stdin, check=True)
        child.stdin.close()
    if child.returncode != 0:
        sys.exit(f"side_by_side: {' '.join(reader)} failed")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--make-corpus", default="build/bench/make_corpus")
    parser.add_argument("--size", type=int, default=100, help="MB of each text")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--through", help="a command that reads the output from a pipe")
    args = parser.parse_args()

    def time_one(argv):
        return run_through(argv, shlex.split(args.through)) if args.through else run(argv)

    size = args.size * 1000 * 1000
    with tempfile.TemporaryDirectory() as work:
        texts = {kind: text_file(args.make_corpus, kind, size, work)
                 for kind in sorted({kind for kind, _ in CASES})}
        where = f"through {args.through}" if args.through else "to /dev/null"
        print(f"{args.size} MB from the page cache {where}, best of {args.runs}, interleaved")
        print(f"{'text':<16} {'program':<40} {'MB/s':>8} {'time/first':>11}")
        for kind, options in CASES:
            argvs = [[program] + options + [texts[kind]] for program in args.programs]
            if len({digest(argv) for argv in argvs}) != 1:
                sys.exit(f"side_by_side: the programs differ on {kind} {' '.join(options)}")
            best = [float("inf")] * len(argvs)
            for _ in range(args.runs):
                for i, argv in enumerate(argvs):
                    best[i] = min(best[i], time_one(argv))
            name = " ".join([kind] + options)
            for program, time_ in zip(args.programs, best):
                print(f"{name:<16} {program:<40} {size / time_ / 1e6:8.0f} {time_ / best[0]:11.3f}")


if __name__ == "__main__":
    main()
