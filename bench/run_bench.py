#!/usr/bin/env python3
"""Times vornex against cjpeg on the benchmark's synthetic images.

For each input, vornex converts the file and cjpeg (-quality 75 -grayscale -baseline)
compresses the very same 8-bit picture (the PGM beside it), interleaved run for run so that
both meet the same machine. Prints min and median times, the ratio of the min times,
vornex's peak resident memory, and whether the two JPEGs are the same bytes (they are when
vornex made the very picture of the PGM with the same library calls).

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
    if not os.path.exists("/usr/bin/time"):
        return None
    res = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    for line in res.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return None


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
    sink = os.path.join(inputs, "bench-out.jpg")
    cj_sink = os.path.join(inputs, "bench-cjpeg.jpg")
    rows = []
    with open(os.path.join(inputs, "inputs.txt")) as index:
        entries = [line.split() for line in index if line.strip()]
    for kind, size, name, pgm in entries:
        vx_cmd = [vornex, "-if", name]
        cj_cmd = [cjpeg, "-quality", "75", "-grayscale", "-baseline", "-outfile", cj_sink, pgm]
        vx, cj, gd = [], [], []
        for _ in range(runs):
            vx.append(timed(vx_cmd, inputs, sink))
            cj.append(timed(cj_cmd, inputs, os.devnull))
            if gdal and kind in ("u8", "msb16", "ieee32", "vaxf32"):
                gd.append(timed([gdal, "-q", "-scale", "-ot", "Byte", "-of", "JPEG", name, sink],
                                inputs, os.devnull))
        rss = peak_rss_kib(vx_cmd, inputs)
        timed(vx_cmd, inputs, sink)
        with open(sink, "rb") as a, open(cj_sink, "rb") as b:
            same = a.read() == b.read()
        rows.append((kind, int(size), min(vx), statistics.median(vx), min(cj),
                     statistics.median(cj), min(vx) / min(cj), rss, same, min(gd) if gd else None))
    header = f"{'input':<8} {'size':>6} {'vornex min':>10} {'median':>8} {'cjpeg min':>10} " \
             f"{'median':>8} {'ratio':>6} {'peak RSS':>10} {'same JPEG':>9}"
    if gdal:
        header += f" {'gdal min':>9}"
    print(header)
    for kind, size, vmin, vmed, cmin, cmed, ratio, rss, same, gmin in rows:
        rss_text = f"{rss / 1024:.1f} MiB" if rss else "n/a"
        line = f"{kind:<8} {size:>6} {vmin:>10.3f} {vmed:>8.3f} {cmin:>10.3f} {cmed:>8.3f} " \
               f"{ratio:>6.2f} {rss_text:>10} {'yes' if same else 'NO':>9}"
        if gdal:
            line += f" {gmin:>9.3f}" if gmin else f" {'-':>9}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
