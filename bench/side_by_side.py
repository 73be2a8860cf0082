#!/usr/bin/env python3
"""Times two or more builds of the program side by side, interleaved, on the
texts people print.

    bench/side_by_side.py PROGRAM PROGRAM... [--make-corpus PATH] [--size MB]
                          [--runs N] [--texts NAME,NAME] [--through COMMAND]
                          [--save [DIR]]

Each text is written by make_corpus and put into the page cache as a file
read from disk; then the programs take turns on it, run after run, each
run starting one program further on, so that a change in the machine's
speed falls on all of them alike.  What is timed is CPU time, user and
system, of the program (and of COMMAND with --through), the best of N
runs; wall time stands beside it.  Each ratio is a program's time against
the first one's.

The first program also runs as a copy of itself under another name, A/A:
its ratio to the first is what this sitting's noise alone makes of a
ratio.  The programs must write the same bytes, or the comparison stops.
With --through, each run writes into a pipe that COMMAND (say, cat) reads
and writes on to /dev/null.  With --save, every run's figures and the
machine go to DIR/figures.json and the table to DIR/summary.txt, DIR being
bench/results/DATE-HOST unless given.  bench/README.md lists the texts.
"""

import argparse
import datetime
import hashlib
import json
import math
import os
import platform
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from compare import digest, text_file

# name, make_corpus kind, options.  A tab becomes eight spaces, so the
# tabs text is an eighth of the size, for an output as long as the others'.
TEXTS = (
    ("ordinary", "ordinary", []),
    ("hostile", "hostile", []),
    ("ordinary-w80", "ordinary", ["-w80"]),
    ("listing", "listing", ["-s9", "-w96", "-l66"]),
    ("manpage", "manpage", []),
    ("log", "log", []),
    ("licence", "licence", []),
    ("csv", "csv", []),
    ("tsv", "tsv", []),
    ("prose", "prose", ["-w80"]),
    ("tabs", "tabs", ["-t8"]),
    ("small-files", None, []),
)
SMALL_FILES = 10000
SMALL_KINDS = ("listing", "manpage", "log", "licence", "csv", "tsv", "ordinary")
HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(argv, reader=None):
    """CPU seconds of the children that one run of argv takes, the reader's
    too, and its wall seconds."""
    cpu, start = cpu_seconds(), time.perf_counter()
    if reader:
        with subprocess.Popen(reader, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) as child:
            subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=child.stdin, check=True)
            child.stdin.close()
        if child.returncode != 0:
            sys.exit(f"side_by_side: {' '.join(reader)} failed")
    else:
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return cpu_seconds() - cpu, time.perf_counter() - start


def small_files(make_corpus, folder):
    """SMALL_FILES files of 3 to 7 lines, cut from the kinds of SMALL_KINDS
    in turn, in the page cache as files read from disk."""
    lines = {kind: iter(subprocess.run([make_corpus, kind, str(2 << 20)], check=True,
                                       capture_output=True).stdout.splitlines(keepends=True))
             for kind in SMALL_KINDS}
    paths = [os.path.join(folder, f"small-{i:05}.txt") for i in range(SMALL_FILES)]
    for i, path in enumerate(paths):
        with open(path, "wb") as out:
            kind = lines[SMALL_KINDS[i % len(SMALL_KINDS)]]
            out.writelines(next(kind) for _ in range(3 + i % 5))
    os.sync()
    for path in paths:
        with open(path, "rb") as text:
            os.posix_fadvise(text.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
            text.read()
    return paths


def command_output(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


def source_of(program):
    """The tree a program was built from, named in the CMake cache of its
    build folder, and that tree's git description now, which is the
    program's only if it was built from the tree as it stands; or None."""
    folder = os.path.dirname(os.path.realpath(program))
    while folder != os.path.dirname(folder):
        cache = os.path.join(folder, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache, errors="replace") as lines:
                for line in lines:
                    if line.startswith("CMAKE_HOME_DIRECTORY:"):
                        source = line.split("=", 1)[1].strip()
                        return {"source": source, "git_at_sitting": command_output(
                            ["git", "-C", source, "describe", "--always", "--dirty", "--tags"])}
            return None
        folder = os.path.dirname(folder)
    return None


def machine():
    cpu = None
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as info:
            cpu = next((line.split(":", 1)[1].strip() for line in info
                        if line.startswith("model name")), None)
    return {"uname": command_output(["uname", "-a"]), "cpu": cpu, "cores": os.cpu_count()}


def save_folder(asked):
    """The folder --save writes to: the one asked for, or else
    results/DATE-HOST beside this script, with -2, -3... after a sitting
    already saved there; stops rather than write over a sitting."""
    if asked:
        if os.path.exists(os.path.join(asked, "figures.json")):
            sys.exit(f"side_by_side: {asked} holds a sitting already")
        return asked
    base = os.path.join(HERE, "results", f"{datetime.date.today()}-{platform.node()}")
    folder, count = base, 1
    while os.path.exists(os.path.join(folder, "figures.json")):
        count += 1
        folder = f"{base}-{count}"
    return folder


def file_digest(path):
    with open(path, "rb") as program:
        return hashlib.sha256(program.read()).hexdigest()


def modified(path):
    """When the program was written, to set beside its tree's description."""
    return datetime.datetime.fromtimestamp(os.path.getmtime(path)).astimezone().isoformat(
        timespec="seconds")


def geometric_mean(ratios):
    return math.exp(sum(math.log(ratio) for ratio in ratios) / len(ratios))


def sitting(argvs, runs, reader):
    """Every run's CPU and wall seconds for each of argvs, taking turns, each
    run starting one further on."""
    cpu, wall = [[] for _ in argvs], [[] for _ in argvs]
    for run in range(runs):
        for step in range(len(argvs)):
            i = (run + step) % len(argvs)
            seconds = timed(argvs[i], reader)
            # getrusage counts microseconds.
            cpu[i].append(round(seconds[0], 6))
            wall[i].append(round(seconds[1], 7))
    return cpu, wall


def save(folder, args, programs, figures, lines, seconds):
    os.makedirs(folder, exist_ok=True)
    git = ["git", "-C", HERE, "describe", "--always", "--dirty", "--tags"]
    record = {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "command": sys.argv,
        "machine": machine(),
        "git": command_output(git),
        "programs": [{"path": path, "sha256": file_digest(path), "modified": modified(path),
                      "built_from": source_of(path)} for path in programs],
        "a_a": "a copy of the first program under another name",
        "size_mb": args.size,
        "runs_per_program": args.runs,
        "through": args.through,
        "seconds": round(seconds, 1),
        "texts": figures,
    }
    with open(os.path.join(folder, "figures.json"), "w") as out:
        json.dump(record, out, indent=1)
        out.write("\n")
    with open(os.path.join(folder, "summary.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    print(f"saved in {folder}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--make-corpus", default="build/bench/make_corpus")
    parser.add_argument("--size", type=int, default=100, help="MB of each big text")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--texts", help="a comma-separated subset of: "
                        + ",".join(name for name, _, _ in TEXTS))
    parser.add_argument("--through", help="a command that reads the output from a pipe")
    parser.add_argument("--save", nargs="?", const="", metavar="DIR",
                        help="write the figures there (default: bench/results/DATE-HOST)")
    args = parser.parse_args()
    names = args.texts.split(",") if args.texts else [name for name, _, _ in TEXTS]
    unknown = set(names) - {name for name, _, _ in TEXTS}
    if unknown:
        parser.error(f"no text named {', '.join(sorted(unknown))}")
    folder = save_folder(args.save) if args.save is not None else None
    reader = shlex.split(args.through) if args.through else None
    programs = [shutil.which(program) or program for program in args.programs]
    labels = args.programs + ["A/A"]
    width = max(len(label) for label in labels)
    lines = []

    def say(line):
        print(line, flush=True)
        lines.append(line)

    begun = time.perf_counter()
    figures = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "a-a-" + os.path.basename(programs[0]))
        shutil.copy2(programs[0], copy)
        where = f"through {args.through}" if args.through else "to /dev/null"
        say(f"{args.size} MB texts from the page cache {where}; CPU time (user + system"
            f"{' with the reader' if reader else ''}), best of {args.runs}, interleaved")
        say(f"A/A: {args.programs[0]} again, as a copy of its own: the noise of a ratio")
        say(f"{'text':<13} {'options':<14} {'program':<{width}} {'cpu ms':>8} {'MB/s':>7} "
            f"{'cpu/first':>9} {'wall/first':>10}")
        for name, kind, options in (text for text in TEXTS if text[0] in names):
            if kind is None:
                inputs = small_files(args.make_corpus, work)
                size = sum(os.path.getsize(path) for path in inputs)
            else:
                size = args.size * 1000 * 1000 // (8 if kind == "tabs" else 1)
                inputs = [text_file(args.make_corpus, kind, size, work)]
            argvs = [[program] + options + inputs for program in programs + [copy]]
            if len({digest(argv) for argv in argvs}) != 1:
                sys.exit(f"side_by_side: the programs differ on {name}")
            cpu, wall = sitting(argvs, args.runs, reader)
            # Only the text in use need stand in the page cache.
            for path in inputs:
                os.remove(path)
            figures.append({"text": name, "kind": kind, "options": options, "bytes": size,
                            "files": len(inputs),
                            "runs": [{"program": label, "cpu_seconds": c, "wall_seconds": w}
                                     for label, c, w in zip(labels, cpu, wall)]})
            best_cpu, best_wall = [min(c) for c in cpu], [min(w) for w in wall]
            for i, label in enumerate(labels):
                say(f"{name if i == 0 else '':<13} {' '.join(options) if i == 0 else '':<14} "
                    f"{label:<{width}} {best_cpu[i] * 1e3:8.2f} {size / best_cpu[i] / 1e6:7.0f} "
                    f"{best_cpu[i] / best_cpu[0]:9.3f} {best_wall[i] / best_wall[0]:10.3f}")

    def ratios(figure):
        best = [min(run["cpu_seconds"]) for run in figure["runs"]]
        return [time_ / best[0] for time_ in best]

    big = [ratios(figure) for figure in figures if figure["kind"] is not None]
    small = [ratios(figure) for figure in figures if figure["kind"] is None]
    say(f"geometric mean of cpu/first over the {len(big)} big texts"
        f"{', small files apart' if small else ''}:")
    for i, label in enumerate(labels[1:], 1):
        mean = f"{geometric_mean([r[i] for r in big]):.3f}" if big else "-"
        apart = f"   small files {small[0][i]:.3f}" if small else ""
        say(f"  {label:<{width}} {mean:>7}{apart}")
    if big:
        say(f"  A/A on a single big text was up to {max(abs(r[-1] - 1) for r in big):.3f} from 1")
    seconds = time.perf_counter() - begun
    say(f"the sitting took {seconds:.0f} s")
    if folder is not None:
        save(folder, args, programs, figures, lines, seconds)


if __name__ == "__main__":
    main()
