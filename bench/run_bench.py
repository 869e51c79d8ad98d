#!/usr/bin/env python3
"""Times vornex against cjpeg on the benchmark's synthetic images.

For each input, vornex converts the file and cjpeg (-quality 75 -grayscale -baseline)
compresses the very same 8-bit picture (the PGM beside it), interleaved run for run so that
both meet the same machine (and, when the binary accepts --threads, vornex --threads 8 in
the same round). Prints, per input: min and median times of each, the ratio of the medians
(and of the mins), cjpeg's own spread ((max - min) / median: the machine's noise), the peak
resident memory of vornex and of cjpeg (one more run of each under /usr/bin/time), vornex's time per million samples (linear time gives
the same figure at every size), whether the two JPEGs are the same bytes, and
gdal_translate where it is installed.

Usage: run_bench.py VORNEX INPUT_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(cmd, cwd, stdout_path):
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        rc = subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
    if rc != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited with {rc}")
    return elapsed


def peak_rss_kib(cmd, cwd):
    """The peak resident memory of one run, from /usr/bin/time (whose child starts small,
    unlike a child of this interpreter, whose peak would count the interpreter's pages)."""
    if not os.path.exists("/usr/bin/time"):
        return None
    res = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        return int(res.stderr.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def accepts_threads(vornex):
    res = subprocess.run([vornex, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    return "--threads" in res.stdout


def mib(kib):
    return f"{kib / 1024:.1f} MiB" if kib else "n/a"


def samples_of(size):
    if "x" in size:
        width, lines = size.split("x")
        return int(width) * int(lines)
    return int(size) * int(size)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    vornex = os.path.abspath(sys.argv[1])
    inputs = os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    cjpeg = shutil.which("cjpeg")
    if cjpeg is None:
        print("cjpeg not found: install libjpeg-turbo-progs")
        return 2
    gdal = shutil.which("gdal_translate")
    threads = accepts_threads(vornex)
    sink = os.path.join(inputs, "bench-out.jpg")
    cj_sink = os.path.join(inputs, "bench-cjpeg.jpg")
    rows = []
    with open(os.path.join(inputs, "inputs.txt")) as index:
        entries = [line.split() for line in index if line.strip()]
    for kind, size, name, pgm in entries:
        vx_cmd = [vornex, "-if", name]
        vx8_cmd = [vornex, "--threads", "8", "-if", name]
        cj_cmd = [cjpeg, "-quality", "75", "-grayscale", "-baseline", "-outfile", cj_sink, pgm]
        vx, cj, vx8, gd = [], [], [], []
        for _ in range(runs):
            vx.append(timed(vx_cmd, inputs, sink))
            cj.append(timed(cj_cmd, inputs, os.devnull))
            if threads:
                vx8.append(timed(vx8_cmd, inputs, os.devnull))
            if gdal and kind in ("u8", "msb16", "ieee32", "vaxf32"):
                gd.append(timed([gdal, "-q", "-scale", "-ot", "Byte", "-of", "JPEG", name, sink],
                                inputs, os.devnull))
        vx_rss = peak_rss_kib(vx_cmd, inputs)
        cj_rss = peak_rss_kib(cj_cmd, inputs)
        timed(vx_cmd, inputs, sink)
        with open(sink, "rb") as a, open(cj_sink, "rb") as b:
            same = a.read() == b.read()
        rows.append(dict(kind=kind, size=size, vmin=min(vx), vmed=statistics.median(vx),
                         cmin=min(cj), cmed=statistics.median(cj),
                         spread=(max(cj) - min(cj)) / statistics.median(cj),
                         vrss=vx_rss, crss=cj_rss, same=same,
                         us=statistics.median(vx) / samples_of(size) * 1e6,
                         v8=statistics.median(vx8) if vx8 else None,
                         gmin=min(gd) if gd else None))
    header = (f"{'input':<8} {'size':>11} {'vornex min':>10} {'median':>7} {'cjpeg min':>9} "
              f"{'median':>7} {'med ratio':>9} {'min ratio':>9} {'cjpeg spread':>12} "
              f"{'vornex RSS':>10} {'cjpeg RSS':>9} {'s/Msample':>9} {'same JPEG':>9}")
    if threads:
        header += f" {'-j8 median':>10} {'-j8 ratio':>9}"
    if gdal:
        header += f" {'gdal min':>9}"
    print(f"{runs} interleaved runs of each; ratios are vornex / cjpeg")
    print(header)
    for r in rows:
        line = (f"{r['kind']:<8} {r['size']:>11} {r['vmin']:>10.3f} {r['vmed']:>7.3f} "
                f"{r['cmin']:>9.3f} {r['cmed']:>7.3f} {r['vmed'] / r['cmed']:>9.2f} "
                f"{r['vmin'] / r['cmin']:>9.2f} {r['spread'] * 100:>11.0f}% "
                f"{mib(r['vrss']):>10} {mib(r['crss']):>9} "
                f"{r['us']:>9.4f} {'yes' if r['same'] else 'NO':>9}")
        if threads:
            line += f" {r['v8']:>10.3f} {r['v8'] / r['cmed']:>9.2f}"
        if gdal:
            line += f" {r['gmin']:>9.3f}" if r["gmin"] else f" {'-':>9}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
