#!/usr/bin/env python3
"""Times two or more builds of the program side by side, interleaved.

    bench/side_by_side.py PROGRAM PROGRAM... [--make-corpus PATH] [--size MB] [--runs N]

Each text (ordinary, hostile, and ordinary at -w80) is written by
make_corpus and put into the page cache as a file read from disk; then the
programs take turns on it, run after run, so that a change in the
machine's speed falls on all of them alike.  Each figure is the best of N
runs, each ratio the time of a program against the first one's.  The
programs must write the same bytes, or the comparison stops.
"""

import argparse
import sys
import tempfile

from compare import digest, run, text_file

CASES = (("ordinary", []), ("hostile", []), ("ordinary", ["-w80"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--make-corpus", default="build/bench/make_corpus")
    parser.add_argument("--size", type=int, default=100, help="MB of each text")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    size = args.size * 1000 * 1000
    with tempfile.TemporaryDirectory() as work:
        texts = {kind: text_file(args.make_corpus, kind, size, work)
                 for kind in sorted({kind for kind, _ in CASES})}
        print(f"{args.size} MB from the page cache to /dev/null, best of {args.runs}, interleaved")
        print(f"{'text':<16} {'program':<40} {'MB/s':>8} {'time/first':>11}")
        for kind, options in CASES:
            argvs = [[program] + options + [texts[kind]] for program in args.programs]
            if len({digest(argv) for argv in argvs}) != 1:
                sys.exit(f"side_by_side: the programs differ on {kind} {' '.join(options)}")
            best = [float("inf")] * len(argvs)
            for _ in range(args.runs):
                for i, argv in enumerate(argvs):
                    best[i] = min(best[i], run(argv))
            name = " ".join([kind] + options)
            for program, time_ in zip(args.programs, best):
                print(f"{name:<16} {program:<40} {size / time_ / 1e6:8.0f} {time_ / best[0]:11.3f}")


if __name__ == "__main__":
    main()
