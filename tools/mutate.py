#!/usr/bin/env python3
"""Mutation testing of quendle: how many one-operator faults in src/ the fast suite finds.

usage: tools/mutate.py [--jobs N] [--filter REGEX] [--line FILE:LINE] [--limit N]
                       [--operators LIST] [--timeout SECONDS] [--work DIR] [--list]

Each mutant changes one operator or constant on one line of src/: a comparison
to its neighbour at the boundary (< and <=, > and >=) or its negation (== and
!=), a logical or bitwise operator to its partner (&& and ||, & and |), a ! left
out, an integer or real constant one up or one down, true and false swapped.
Comments, preprocessor lines, code for other hosts (_WIN32, and the files
this build does not compile) and the assertions that only the sanitized
build compiles are left alone.

The source tree is copied once for every job into DIR (default
build-mutation/ at the top of the tree), so the worktree is never touched, and
each copy is built once with Ninja.  Then each job in turn writes a mutant into
its copy, builds it incrementally and runs the fast suite, first the quick
tests, stopping at the first failure: quendle_tests and the fuzz seed-corpus
replays (the interpreter tests too where Ghostscript is installed), the
plain-loop comparisons last.  A mutant is

  killed     some test failed
  timed out  a step ran past its time (counted as killed)
  survived   every test passed: a gap in the suite, or an equivalent mutant
  same code  its programs came out byte for byte as without it: equivalent
  not built  it did not compile (a static_assert caught it, say)

DIR/report.txt lists the figures and then every survivor as FILE:LINE, the
change and the line; DIR/mutants.jsonl holds one record a mutant.  The order
of the mutants, and of the report, is the order of the files and lines, and
--limit N takes N of them evenly spread over that order, the same ones every
run.

  --jobs N         mutants built and tested side by side (default: the cores
                   this process may use, at most 8); each job builds and runs
                   on one core, so run it under taskset -c 0-7 on a shared host
  --filter REGEX   only files whose path (src/...) matches, e.g. 'options|streams'
  --line FILE:LINE only the mutants of that line (repeatable): checks that a
                   new test kills them
  --limit N        at most N mutants
  --operators L    comma-separated from compare,logic,constant (default: all)
  --timeout S      seconds for each test step beyond 10 times its time on the
                   unmutated tree (default 20)
  --list           print the mutants and stop

Not part of CI or ctest: a full run takes about an hour on 8 cores.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGETS = ["quendle", "quendle_tests", "converter_fuzz_replay", "options_fuzz_replay",
           "interpreter_tests"]
# The programs whose bytes tell whether a mutant changed any code.
PROGRAMS = ["quendle", "tests/quendle_tests", "tests/fuzz/converter_fuzz_replay",
            "tests/fuzz/options_fuzz_replay", "tests/interpreter_tests"]
SLOW_TESTS = "*MatchesThePlainLoopAtEveryBoundary*:*Gigabyte*"
# The tests allocate and free many large strings; glibc hands each back to
# the system and faults it in again, which made them three times slower.
TEST_ENV = {"GLIBC_TUNABLES": "glibc.malloc.mmap_threshold=4294967296:"
                              "glibc.malloc.trim_threshold=4294967296"}

COMPARE = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
LOGIC = {"&&": "||", "||": "&&", "&": "|", "|": "&"}


# --- Finding the mutants --------------------------------------------------

def mask_literals(line, in_block_comment):
    """The line with string and character literals and comments blanked (NUL),
    so that only code is matched; and whether a block comment runs on."""
    out = []
    i = 0
    n = len(line)
    while i < n:
        if in_block_comment:
            end = line.find("*/", i)
            if end < 0:
                out.append("\0" * (n - i))
                return "".join(out), True
            out.append("\0" * (end + 2 - i))
            i = end + 2
            in_block_comment = False
            continue
        c = line[i]
        if line.startswith("//", i):
            out.append("\0" * (n - i))
            break
        if line.startswith("/*", i):
            in_block_comment = True
            continue
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + "\0" * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block_comment


def constant_changes(token):
    """One up and one down for an integer or real literal, in its own form."""
    m = re.fullmatch(r"(0[xX][0-9A-Fa-f]+|\d+)([uUlL]*)", token)
    if m:
        digits, suffix = m.groups()
        value = int(digits, 0)
        form = (lambda v: "0x%0*X" % (len(digits) - 2, v)) if digits[:2] in ("0x", "0X") else str
        changes = [form(value + 1) + suffix]
        if value > 0:
            changes.append(form(value - 1) + suffix)
        return changes
    m = re.fullmatch(r"(\d+\.\d*|\.\d+)([fF]?)", token)
    if m:
        digits, suffix = m.groups()
        places = len(digits.split(".")[1])
        up = "%.*f" % (max(places, 1), float(digits) + 1)
        return [up + suffix]
    return []


def mutants_of_line(path, number, text, code, operators):
    """(column, before, after) for every mutant of one line of code."""
    found = []
    if "compare" in operators or "logic" in operators:
        for m in re.finditer(r"(?<= )(\S+)(?= )", code):
            token = m.group(1)
            if "compare" in operators and token in COMPARE:
                found.append((m.start(), token, COMPARE[token]))
            if "logic" in operators and token in LOGIC:
                found.append((m.start(), token, LOGIC[token]))
    if "logic" in operators:
        for m in re.finditer(r"!(?=[\w(])", code):
            found.append((m.start(), "!", ""))
    if "constant" in operators:
        for m in re.finditer(r"(?<![\w.])(0[xX][0-9A-Fa-f]+[uUlL]*|\d+\.\d*[fF]?|\.\d+[fF]?|"
                             r"\d+[uUlL]*)(?![\w.])", code):
            for change in constant_changes(m.group(1)):
                found.append((m.start(), m.group(1), change))
        for m in re.finditer(r"\b(true|false)\b", code):
            found.append((m.start(), m.group(1), "false" if m.group(1) == "true" else "true"))
    return [{"file": path, "line": number, "column": column + 1, "before": before,
             "after": after, "text": text.strip()}
            for column, before, after in sorted(found)]


def find_mutants(files, operators):
    mutants = []
    for path in files:
        lines = (ROOT / path).read_text().splitlines()
        in_comment = False
        skip_depth = 0      # open parentheses of a skipped assertion
        other_host = []     # for each open #if: whether its code is for another host
        for number, text in enumerate(lines, 1):
            code, in_comment = mask_literals(text, in_comment)
            stripped = code.strip()
            if stripped.startswith("#"):
                directive = stripped[1:].strip()
                if directive.startswith("if"):
                    other_host.append("_WIN32" in directive and "ndef" not in directive)
                elif directive.startswith("else") and other_host:
                    other_host[-1] = not other_host[-1]
                elif directive.startswith("endif") and other_host:
                    other_host.pop()
                continue
            if any(other_host):
                continue
            if skip_depth > 0 or re.match(r"(static_)?assert\(", stripped):
                skip_depth += code.count("(") - code.count(")")
                continue
            mutants.extend(mutants_of_line(path, number, text, code, operators))
    for index, mutant in enumerate(mutants):
        mutant["id"] = index + 1
    return mutants


def source_files(pattern, source):
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "--", "src/*.cc", "src/*.h"],
                            capture_output=True, text=True, check=True).stdout.split()
    return sorted(f for f in listed if re.search(pattern, f))


def compiled_here(mutants, build):
    """The mutants but those of a source file this build does not compile
    (the code for another kind of processor)."""
    database = json.loads((build / "compile_commands.json").read_text())
    compiled = {Path(entry["file"]).resolve() for entry in database}
    tree = build.parent
    return [m for m in mutants
            if not m["file"].endswith(".cc") or (tree / m["file"]).resolve() in compiled]


def apply(mutant, text):
    lines = text.split("\n")
    line = lines[mutant["line"] - 1]
    at = mutant["column"] - 1
    assert line[at:at + len(mutant["before"])] == mutant["before"], mutant
    lines[mutant["line"] - 1] = line[:at] + mutant["after"] + line[at + len(mutant["before"]):]
    return "\n".join(lines)


# --- Building and running -------------------------------------------------

def run(command, cwd, timeout, env=None):
    """(status, seconds, output); status None when the time ran out."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True,
                               env=dict(os.environ, **(env or {})))
    try:
        output, _ = process.communicate(timeout=timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        status = None
    return status, time.monotonic() - start, output.decode(errors="replace")


class Slot:
    """One copy of the tree with its own build, for one job at a time."""

    def __init__(self, work, index):
        self.tree = work / ("tree-%d" % index)
        self.build = self.tree / "build"
        self.scratch = self.tree / "scratch"
        self.baseline = None

    def prepare(self, files):
        if self.tree.exists():
            shutil.rmtree(self.tree)
        for name in files:
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.tree / name)
        self.scratch.mkdir()
        status, _, output = run(["cmake", "-G", "Ninja", "-S", ".", "-B", "build",
                                 "-DCMAKE_BUILD_TYPE=Release", "-DQUENDLE_BUILD_BENCH=OFF",
                                 "-DQUENDLE_SANITIZER_SUITE=OFF"], self.tree, 600)
        if status != 0:
            sys.exit("cmake failed in %s:\n%s" % (self.tree, output))
        if not self.make():
            sys.exit("the unmutated tree does not build in %s" % self.tree)
        self.baseline = self.fingerprint()

    def make(self):
        status, _, _ = run(["ninja", "-j1", "-C", "build"] + TARGETS, self.tree, 1800)
        return status == 0

    def fingerprint(self):
        digest = hashlib.sha256()
        for program in PROGRAMS:
            digest.update((self.build / program).read_bytes())
        return digest.hexdigest()

    def steps(self):
        """The fast suite in the order that kills most mutants soonest."""
        tests = str(self.build / "tests/quendle_tests")
        corpus = self.tree / "tests/fuzz/corpus"
        yield "quendle_tests", [tests, "--gtest_fail_fast", "--gtest_brief=1",
                                "--gtest_filter=-" + SLOW_TESTS]
        for target in ("converter", "options"):
            yield "fuzz_corpus_" + target, [str(self.build / "tests/fuzz" / (target + "_fuzz_replay")),
                                            str(corpus / target)]
        if shutil.which("gs"):
            yield "interpreter_tests", [str(self.build / "tests/interpreter_tests"),
                                        "--gtest_fail_fast", "--gtest_brief=1"]
        yield "quendle_tests (slow)", [tests, "--gtest_fail_fast", "--gtest_brief=1",
                                       "--gtest_filter=" + SLOW_TESTS]

    def run_suite(self, limits):
        """(outcome, step, seconds of each step); limits None times them."""
        times = {}
        for name, command in self.steps():
            limit = 3600 if limits is None else limits[name]
            status, seconds, output = run(command, self.scratch, limit, TEST_ENV)
            times[name] = seconds
            if status is None:
                return "timed out", name, times
            if status != 0:
                if limits is None:
                    sys.exit("the unmutated tree fails %s:\n%s" % (name, output[-3000:]))
                return "killed", name, times
        return "survived", None, times

    def try_mutant(self, mutant, limits):
        path = self.tree / mutant["file"]
        original = path.read_text()
        path.write_text(apply(mutant, original))
        try:
            if not self.make():
                return "not built", None
            if self.fingerprint() == self.baseline:
                return "same code", None
            outcome, step, _ = self.run_suite(limits)
            return outcome, step
        finally:
            path.write_text(original)


# --- The report -----------------------------------------------------------

def describe(m):
    change = "%s -> %s" % (m["before"], m["after"] or "(nothing)")
    return "%s:%d:%d  %-16s %s" % (m["file"], m["line"], m["column"], change, m["text"])


def write_report(work, mutants, results, seconds, command, source):
    counts = {}
    for result in results.values():
        counts[result["outcome"]] = counts.get(result["outcome"], 0) + 1
    built = sum(counts.get(k, 0) for k in ("killed", "timed out", "survived", "same code"))
    tested = sum(counts.get(k, 0) for k in ("killed", "timed out", "survived"))
    killed = counts.get("killed", 0) + counts.get("timed out", 0)
    lines = [
        "quendle mutation report",
        "command: %s" % command,
        "source: %s" % source,
        "wall time: %.0f s" % seconds,
        "",
        "mutants        %5d" % len(results),
        "not built      %5d  (the compiler rejected them)" % counts.get("not built", 0),
        "built          %5d" % built,
        "same code      %5d  (programs identical to the unmutated ones: equivalent)"
        % counts.get("same code", 0),
        "tested         %5d" % tested,
        "killed         %5d  (of them timed out: %d)" % (killed, counts.get("timed out", 0)),
        "survived       %5d" % counts.get("survived", 0),
        "score          %5.1f%%  killed of tested" % (100.0 * killed / tested if tested else 0),
        "",
        "survivors (FILE:LINE:COLUMN  change  line):",
    ]
    by_id = {m["id"]: m for m in mutants}
    for outcome in ("survived", "timed out", "not built", "same code"):
        chosen = [by_id[i] for i in sorted(results) if results[i]["outcome"] == outcome]
        if outcome != "survived":
            lines += ["", "%s:" % outcome]
        lines += ["  " + describe(m) for m in chosen] or ["  none"]
    (work / "report.txt").write_text("\n".join(lines) + "\n")
    with open(work / "mutants.jsonl", "w") as log:
        for i in sorted(results):
            log.write(json.dumps(dict(by_id[i], **results[i])) + "\n")
    return lines


def source_description():
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--", "src", "tests"],
                           capture_output=True, text=True).stdout.strip()
    return head + (" with local changes" if dirty else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int,
                        default=min(8, len(os.sched_getaffinity(0))))
    parser.add_argument("--filter", default="")
    parser.add_argument("--line", action="append", default=[])
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--operators", default="compare,logic,constant")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--work", type=Path, default=ROOT / "build-mutation")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    operators = set(args.operators.split(","))
    if not operators <= {"compare", "logic", "constant"}:
        parser.error("unknown operators: %s" % args.operators)
    for tool in ("git", "cmake", "ninja"):
        if not shutil.which(tool):
            sys.exit("mutate.py needs %s" % tool)

    mutants = find_mutants(source_files(args.filter, ROOT), operators)
    if args.line:
        wanted = {tuple(spec.rsplit(":", 1)) for spec in args.line}
        mutants = [m for m in mutants if (m["file"], str(m["line"])) in wanted]
    if args.limit and len(mutants) > args.limit:
        step = len(mutants) / args.limit
        mutants = [mutants[int(i * step)] for i in range(args.limit)]
    if args.list:
        for m in mutants:
            print("%4d  %s" % (m["id"], describe(m)))
        print("%d mutants" % len(mutants))
        return
    if not mutants:
        sys.exit("no mutants: check --filter and --line")

    start = time.monotonic()
    source = source_description()
    args.work.mkdir(parents=True, exist_ok=True)
    files = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-co", "--exclude-standard"],
                           capture_output=True, text=True, check=True).stdout.split("\n")
    files = [f for f in files if f and (ROOT / f).is_file()
             and not f.startswith(("build", args.work.name))]
    jobs = max(1, min(args.jobs, len(mutants)))
    slots = [Slot(args.work, i) for i in range(jobs)]
    print("building %d copies of the tree in %s" % (jobs, args.work), flush=True)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda s: s.prepare(files), slots))
    kept = compiled_here(mutants, slots[0].build)
    if len(kept) < len(mutants):
        print("left out %d mutants of files this build does not compile" % (len(mutants) - len(kept)))
        mutants = kept
    _, _, times = slots[0].run_suite(None)
    limits = {name: 10 * t + args.timeout for name, t in times.items()}
    print("the unmutated suite passes: %s" % ", ".join(
        "%s %.1f s" % item for item in times.items()), flush=True)

    results = {}
    free = list(slots)
    lock = threading.Lock()

    def one(mutant):
        with lock:
            slot = free.pop()
        try:
            outcome, step = slot.try_mutant(mutant, limits)
        finally:
            with lock:
                free.append(slot)
        with lock:
            results[mutant["id"]] = {"outcome": outcome, "step": step}
            print("%4d/%d  %-10s %s" % (len(results), len(mutants), outcome, describe(mutant)),
                  flush=True)

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for future in [pool.submit(one, m) for m in mutants]:
            future.result()
    command = " ".join(["tools/mutate.py"] + sys.argv[1:])
    lines = write_report(args.work, mutants, results, time.monotonic() - start, command, source)
    print("\n".join(lines[:16]))
    print("report: %s" % (args.work / "report.txt"))


if __name__ == "__main__":
    main()
