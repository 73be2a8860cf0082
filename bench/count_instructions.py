#!/usr/bin/env python3
"""Counts the instructions that each kernel of a build for another processor
executes per chunk of 64 bytes, under qemu-user, on the bench texts.

    bench/count_instructions.py BUILD --emulator QEMU [--make-corpus PATH]
                                [--programs NAME,NAME] [--texts NAME,NAME]
                                [--size KIB] [--save FILE]

BUILD is a cross build with its benchmarks (the toolchain files in cmake/;
the programs BUILD/bench/quendle_KERNEL and quendle_naive, the plain loop).
QEMU is the qemu-user program that runs them, with its options
("qemu-aarch64-static -L /usr/aarch64-linux-gnu", the sysroot for the plain
loop, which is linked dynamically).  Each
program converts each text once, with qemu translating one instruction at a
time and logging each as it runs, so the count is exact and the same on
every run, whatever else the machine does; timing under qemu is not a
measure, since it emulates some instructions (the vector reductions) far
more slowly than a processor runs them.  A run of the same program on an
empty text is subtracted, which takes out the start and the job's prologue,
and what is left is divided by the text's chunks.

The texts and their options are those of side_by_side.py but small-files
(each text SIZE KiB, 256 by default, which takes about a minute for the
programs of an aarch64 build).  The table goes to standard output, and to
FILE with --save, with the command that made it.
"""

import argparse
import concurrent.futures
import itertools
import os
import shlex
import subprocess
import sys
import tempfile
import threading

from side_by_side import TEXTS

CHUNK = 64
LOG_NUMBERS = itertools.count()


def one_instruction_per_block(emulator):
    """qemu's option that ends each translated block after one instruction:
    -one-insn-per-tb from qemu 8.1 on, -singlestep before."""
    usage = subprocess.run([emulator[0], "-h"], capture_output=True, text=True).stdout
    return "-one-insn-per-tb" if "-one-insn-per-tb" in usage else "-singlestep"


def executed(emulator, argv, folder):
    """The instructions that argv executes under the emulator: the blocks it
    logs, one instruction each, read from a pipe of its own as qemu writes
    them."""
    log = os.path.join(folder, f"exec-{next(LOG_NUMBERS)}.fifo")
    os.mkfifo(log)
    count = [0]

    def read():
        # Counted by blocks, not lines, fast enough for a run at a core;
        # the 5 bytes kept from the block before cannot hold a whole mark.
        kept = b""
        with open(log, "rb") as lines:
            for block in iter(lambda: lines.read(1 << 20), b""):
                data = kept + block
                count[0] += data.count(b"Trace ")
                kept = data[-5:]

    reader = threading.Thread(target=read)
    reader.start()
    run = subprocess.run(emulator + [one_instruction_per_block(emulator), "-d", "nochain,exec",
                             "-D", log] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if reader.is_alive() and run.returncode != 0:
        with open(log, "wb"):  # qemu never opened the log: let the reader end
            pass
    reader.join()
    os.unlink(log)
    if run.returncode != 0:
        sys.exit(f"count_instructions: {shlex.join(argv)} failed:\n{run.stderr.decode()}")
    return count[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--emulator", required=True, type=shlex.split,
                        help="the qemu-user program and its options: the plain loop is linked "
                             "dynamically, so give it the sysroot (-L /usr/aarch64-linux-gnu)")
    parser.add_argument("--make-corpus", default="build/bench/make_corpus",
                        help="a native make_corpus (default build/bench/make_corpus)")
    parser.add_argument("--programs", help="names in BUILD/bench (default: every quendle_*)")
    parser.add_argument("--texts", help="names of side_by_side.py's texts (default: all but "
                                        "small-files)")
    parser.add_argument("--size", type=int, default=256, help="KiB of each text")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(),
                        help="runs at a time (default: one a core); the counts do not depend on it")
    parser.add_argument("--save", help="write the table to this file too")
    args = parser.parse_args()

    bench = os.path.join(args.build, "bench")
    if args.programs:
        programs = args.programs.split(",")
    else:
        programs = sorted(name for name in os.listdir(bench) if name.startswith("quendle_"))
    texts = [text for text in TEXTS if text[1] is not None]
    if args.texts:
        names = args.texts.split(",")
        unknown = set(names) - {name for name, _, _ in texts}
        if unknown:
            sys.exit(f"count_instructions: no such text: {', '.join(sorted(unknown))}")
        texts = [text for text in texts if text[0] in names]
    size = args.size << 10

    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        empty = os.path.join(folder, "empty.txt")
        open(empty, "wb").close()
        runs = {}
        sizes = {}
        for name, kind, options in texts:
            path = os.path.join(folder, f"{name}.txt")
            with open(path, "wb") as out:
                subprocess.run([args.make_corpus, kind, str(size)], stdout=out, check=True)
            sizes[name] = os.path.getsize(path)
            for program in programs:
                argv = [os.path.join(bench, program)] + options
                for text in (empty, path):
                    runs[name, program, text == empty] = pool.submit(
                        executed, args.emulator, argv + [text], folder)
        rows = []
        for name, _, options in texts:
            row = [name, " ".join(options)]
            for program in programs:
                count = runs[name, program, False].result() - runs[name, program, True].result()
                row.append(f"{count * CHUNK / sizes[name]:.0f}")
            rows.append(row)

    header = ["text", "options"] + [program.removeprefix("quendle_") for program in programs]
    table = [f"| {' | '.join(header)} |", "|" + "---|" * 2 + "---:|" * len(programs)]
    table += [f"| {' | '.join(row)} |" for row in rows]
    command = "python3 bench/count_instructions.py " + shlex.join(sys.argv[1:])
    text = (f"Instructions executed per {CHUNK}-byte chunk, {args.size} KiB a text, "
            f"under {shlex.join(args.emulator)}:\n{command}\n\n" + "\n".join(table) + "\n")
    print(text, end="")
    if args.save:
        with open(args.save, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
