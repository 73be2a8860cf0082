#!/usr/bin/env python3
"""Runs quendle, cat and the naive byte-at-a-time build side by side.

    bench/compare.py [BUILD_DIR] [--size MB] [--runs N]

Every program reads the same file from the page cache, where it stands
as a file read from disk, and writes to /dev/null; each figure is the best
of N runs, and every ratio is against cat in the same run.  The fast and
the naive build must write the same bytes, or the comparison stops.  Then
the memory and start-up cases: the peak resident memory of a 1 GiB stream
with no line end through a pipe, of a line of thousands of tabs under
-w32767 and of 10,000 input names, and the time of one tiny input against
10,000 of them in one run.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time


def run(argv, stdin=subprocess.DEVNULL):
    """Wall seconds of one run of argv, output to /dev/null."""
    start = time.perf_counter()
    subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_memory(helper, argv, stdin=subprocess.DEVNULL):
    """Peak resident KiB of one run of argv, measured by a small parent."""
    done = subprocess.run([helper] + argv, stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)
    return int(done.stderr.split()[-1])


def best(argv, runs):
    return min(run(argv) for _ in range(runs))


def text_file(make_corpus, kind, size, folder):
    """A text of make_corpus in the page cache as a file read from disk stands
    there: the pages of a file just written are copied out more slowly, by
    cat too, which would flatter every ratio."""
    path = os.path.join(folder, f"{kind}-{size}.txt")
    with open(path, "wb") as out:
        subprocess.run([make_corpus, kind, str(size)], stdout=out, check=True)
        os.fsync(out.fileno())
    with open(path, "rb") as text:
        os.posix_fadvise(text.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        while text.read(1 << 20):
            pass
    return path


def digest(argv):
    """The SHA-256 of argv's output; a run that fails ends the comparison, as
    it would otherwise be timed on what it does before it gives up."""
    hash_ = hashlib.sha256()
    with subprocess.Popen(argv, stdout=subprocess.PIPE) as child:
        for block in iter(lambda: child.stdout.read(1 << 20), b""):
            hash_.update(block)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed, exit status {child.returncode}")
    return hash_.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--size", type=int, default=100, help="MB of each text")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    quendle = os.path.join(args.build, "quendle")
    naive = os.path.join(args.build, "bench", "quendle_naive")
    make_corpus = os.path.join(args.build, "bench", "make_corpus")
    helper = os.path.join(args.build, "bench", "peak_memory")

    with tempfile.TemporaryDirectory() as work:
        def corpus(kind, size):
            return text_file(make_corpus, kind, size, work)

        size = args.size * 1000 * 1000
        print(f"throughput, {args.size} MB from the page cache to /dev/null, "
              f"best of {args.runs}")
        print(f"{'text':<10} {'program':<14} {'MB/s':>9} {'time/cat':>9}")
        for kind in ("ordinary", "hostile"):
            path = corpus(kind, size)
            if digest([quendle, path]) != digest([naive, path]):
                sys.exit(f"compare: quendle and the naive build differ on {kind}")
            cat = best(["cat", path], args.runs)
            for name, argv in (("cat", ["cat", path]), ("quendle", [quendle, path]),
                               ("naive build", [naive, path])):
                seconds = cat if name == "cat" else best(argv, args.runs)
                print(f"{kind:<10} {name:<14} {size / seconds / 1e6:9.0f} "
                      f"{seconds / cat:9.2f}")

        print("\npeak resident memory")
        generator = subprocess.Popen([make_corpus, "unbroken", str(1 << 30)],
                                     stdout=subprocess.PIPE)
        rss = peak_memory(helper, [quendle], stdin=generator.stdout)
        generator.stdout.close()
        generator.wait()
        print(f"{'1 GiB, no line end, through a pipe':<40} {rss:6d} KiB")
        tabs = corpus("tabs", 8000)
        rss = peak_memory(helper, [quendle, "-w32767", "-t32767", tabs])
        print(f"{'8,000 tabs, -w32767 -t32767':<40} {rss:6d} KiB")
        small = os.path.join(work, "small.txt")
        with open(small, "wb") as out:
            out.write(b"a line (of text)\r\n")
        many = [quendle] + [small] * 10000
        rss = peak_memory(helper, many)
        print(f"{'10,000 input names':<40} {rss:6d} KiB")
        rss = peak_memory(helper, ["cat", small])
        print(f"{'cat, one tiny input (for scale)':<40} {rss:6d} KiB")

        print(f"\nstart-up, best of {args.runs * 20}")
        one = best([quendle, small], args.runs * 20)
        all_ = best(many, args.runs)
        print(f"{'one tiny input':<40} {one * 1e3:8.3f} ms")
        print(f"{'10,000 tiny inputs in one run, each':<40} {all_ / 10000 * 1e3:8.3f} ms")


if __name__ == "__main__":
    main()
