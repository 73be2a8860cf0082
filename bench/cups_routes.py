#!/usr/bin/env python3
"""Times the CUPS routes for text side by side: CUPS's own (text/plain →
texttopdf → pdftopdf) and quendle's (text/x-quendle → quendletopdf →
pdftopdf), through cupsfilter on a private configuration, with no
scheduler.

    bench/cups_routes.py --filter BUILD/cups/quendletopdf [--mime SOURCE/cups]
                         [--before FILTER MIME] [--before-runs N] [--make-corpus PATH]
                         [--peak-memory PATH] [--ppd PPD] [--kind KIND] [--runs N]
                         [--save [DIR]]

The texts are the first lines of a make_corpus text (a program listing
unless --kind says otherwise): 2 pages, 100 pages, 1 MB and 10 MB.  Each
route converts each text to what a queue's own filters receive
(application/vnd.cups-pdf) for a queue of the PPD (cups-filters' generic
PDF printer unless given), run after run, the routes taking turns; a
figure is the best wall time of N runs, with the CPU time of that run
beside it.  CUPS's route runs twice, A/A: their ratio is this sitting's
noise.  --before adds a route through another build of quendle's filter
with its MIME files (a folder holding quendle.types and quendle.convs),
such as the one that went through Ghostscript, run --before-runs times (once
unless given: it took minutes).  Last, the peak resident
memory of quendle's filter alone on each text, measured by peak_memory.
--save writes figures.json and summary.txt to DIR, bench/results/DATE-HOST-cups
unless given.
"""

import argparse
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile
import time

from side_by_side import cpu_seconds, file_digest, machine

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_BIN = "/usr/lib/cups"
SYSTEM_DATA = "/usr/share/cups"
# 2 and 100 pages of US Letter at six lines an inch, less the margins:
# quendle prints 60 lines a page there, CUPS's own route 57.
SIZES = (("2 pages", "lines", 114), ("100 pages", "lines", 5700),
         ("1 MB", "bytes", 1 << 20), ("10 MB", "bytes", 10 << 20))


def configuration(folder, filter_path, mime):
    """A cups-files.conf under `folder` whose filters and MIME types are the
    system's, with quendle's filter and MIME files beside them."""
    bin_dir, data_dir = os.path.join(folder, "bin"), os.path.join(folder, "share")
    os.makedirs(os.path.join(bin_dir, "filter"))
    os.makedirs(os.path.join(data_dir, "mime"))
    os.makedirs(os.path.join(folder, "tmp"))
    for name in os.listdir(os.path.join(SYSTEM_BIN, "filter")):
        os.symlink(os.path.join(SYSTEM_BIN, "filter", name), os.path.join(bin_dir, "filter", name))
    os.symlink(os.path.abspath(filter_path),
               os.path.join(bin_dir, "filter", os.path.basename(filter_path)))
    for name in os.listdir(os.path.join(SYSTEM_DATA, "mime")):
        os.symlink(os.path.join(SYSTEM_DATA, "mime", name), os.path.join(data_dir, "mime", name))
    for name in ("quendle.types", "quendle.convs"):
        os.symlink(os.path.abspath(os.path.join(mime, name)), os.path.join(data_dir, "mime", name))
    for name in ("banners", "charsets", "data", "fonts", "ppdc", "profiles"):
        if os.path.exists(os.path.join(SYSTEM_DATA, name)):
            os.symlink(os.path.join(SYSTEM_DATA, name), os.path.join(data_dir, name))
    conf = os.path.join(folder, "cups-files.conf")
    with open(conf, "w") as out:
        out.write(f"ServerBin {bin_dir}\nDataDir {data_dir}\nTempDir {folder}/tmp\n")
    return conf


def texts(make_corpus, kind, folder):
    """The texts of SIZES, cut at a line end from one text of the kind."""
    whole = subprocess.run([make_corpus, kind, str(11 << 20)], check=True,
                           stdout=subprocess.PIPE).stdout
    made = []
    for name, unit, count in SIZES:
        if unit == "lines":
            end = 0
            for _ in range(count):
                end = whole.index(b"\n", end) + 1
        else:
            end = whole.index(b"\n", count) + 1
        path = os.path.join(folder, name.replace(" ", "-") + ".txt")
        with open(path, "wb") as out:
            out.write(whole[:end])
        made.append((name, path, whole[:end].count(b"\n"), end))
    return made


def timed(argv):
    """Wall and CPU seconds of one run of argv, and its pages."""
    cpu, start = cpu_seconds(), time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    cpu = cpu_seconds() - cpu
    # The generic PDF printer's PPD wraps the PDF in PJL.
    if done.returncode != 0 or b"%PDF" not in done.stdout[:4096]:
        sys.exit(f"cups_routes: {' '.join(argv)} failed:\n{done.stderr.decode(errors='replace')}")
    return wall, cpu, done.stdout[done.stdout.index(b"%PDF"):]


def pages_of(pdf):
    """The pages of a PDF file, as pdfinfo counts them; None without it."""
    try:
        done = subprocess.run(["pdfinfo", "-"], input=pdf, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        return None
    for line in done.stdout.decode().splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None


def peak_memory(helper, filter_path, ppd, text):
    done = subprocess.run([helper, filter_path, "1", "user", "title", "1", "", text],
                          env=dict(os.environ, PPD=ppd), stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)
    return int(done.stderr.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filter", required=True)
    parser.add_argument("--mime", default=os.path.join(HERE, "..", "cups"))
    parser.add_argument("--before", nargs=2, metavar=("FILTER", "MIME"))
    parser.add_argument("--make-corpus",
                        default=os.path.join(HERE, "..", "build", "bench", "make_corpus"))
    parser.add_argument("--before-runs", type=int, default=1)
    parser.add_argument("--peak-memory")
    parser.add_argument("--ppd", default="/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd")
    parser.add_argument("--kind", default="listing")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--save", nargs="?", const="")
    args = parser.parse_args()
    if not os.path.exists("/usr/sbin/cupsfilter") and not os.path.exists("/usr/bin/cupsfilter"):
        sys.exit("cups_routes: cupsfilter is not installed (Debian: cups)")
    cupsfilter = "/usr/sbin/cupsfilter" if os.path.exists("/usr/sbin/cupsfilter") else "cupsfilter"

    started = time.time()
    with tempfile.TemporaryDirectory() as folder:
        conf = configuration(os.path.join(folder, "now"), args.filter, args.mime)
        routes = [("CUPS", ["-i", "text/plain"], conf), ("CUPS again", ["-i", "text/plain"], conf),
                  ("quendle", ["-i", "text/x-quendle"], conf)]
        if args.before:
            routes.append(("quendle before", ["-i", "text/x-quendle"],
                           configuration(os.path.join(folder, "before"), *args.before)))
        figures = []
        for name, path, lines, size in texts(args.make_corpus, args.kind, folder):
            runs = {route: [] for route, _, _ in routes}
            pages = {}
            for run in range(args.runs):
                for step in range(len(routes)):
                    route, given, route_conf = routes[(run + step) % len(routes)]
                    if route == "quendle before" and len(runs[route]) >= args.before_runs:
                        continue
                    argv = [cupsfilter, "-c", route_conf, "-p", args.ppd, *given, "-m",
                            "application/vnd.cups-pdf", path]
                    wall, cpu, pdf = timed(argv)
                    runs[route].append([round(wall, 4), round(cpu, 4)])
                    if route not in pages:
                        pages[route] = pages_of(pdf)
            memory = peak_memory(args.peak_memory, args.filter, args.ppd, path) if args.peak_memory else None
            figures.append({"text": name, "lines": lines, "bytes": size, "pages": pages,
                            "runs": runs, "filter_peak_kib": memory})

    lines = [f"{'text':<10} {'pages':>11} " + " ".join(f"{route:>15}" for route, _, _ in routes) +
             f" {'quendle/CUPS':>12} {'A/A':>6} {'filter KiB':>10}"]
    for figure in figures:
        best = {route: min(runs, key=lambda r: r[0]) for route, runs in figure["runs"].items()}
        cells = " ".join(f"{best[route][0] * 1000:12.0f} ms" for route, _, _ in routes)
        pages = f"{figure['pages'].get('CUPS')}/{figure['pages'].get('quendle')}"
        ratio = best["quendle"][0] / best["CUPS"][0]
        noise = best["CUPS again"][0] / best["CUPS"][0]
        memory = figure["filter_peak_kib"] or ""
        lines.append(f"{figure['text']:<10} {pages:>11} {cells} {ratio:12.3f} {noise:6.3f} "
                     f"{memory:>10}")
    lines.append(f"wall time, best of {args.runs} runs" +
                 (f" ({args.before_runs} of quendle before)" if args.before else "") +
                 "; pages: CUPS's/quendle's; filter KiB: quendle's filter's peak resident memory")
    print("\n".join(lines))
    if args.save is not None:
        folder = args.save or os.path.join(
            HERE, "results", f"{datetime.date.today()}-{platform.node()}-cups")
        os.makedirs(folder, exist_ok=True)
        record = {
            "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
            "command": sys.argv, "machine": machine(),
            "filters": [{"path": path, "sha256": file_digest(path)}
                        for path in [args.filter] + ([args.before[0]] if args.before else [])],
            "runs_per_route": args.runs, "kind": args.kind,
            "seconds": round(time.time() - started, 1), "texts": figures,
        }
        with open(os.path.join(folder, "figures.json"), "w") as out:
            json.dump(record, out, indent=1)
        with open(os.path.join(folder, "summary.txt"), "w") as out:
            out.write("\n".join(lines) + "\n")
        print(f"saved in {folder}")


if __name__ == "__main__":
    main()
