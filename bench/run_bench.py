#!/usr/bin/env python3
"""Times vornex against cjpeg on the benchmark's synthetic images.

For each input, vornex converts the file and cjpeg (-quality 75 -grayscale -baseline)
compresses the very same 8-bit picture (the PGM beside it), interleaved run for run so that
both meet the same machine (and, when the binary accepts --threads, vornex --threads 8 in
the same round). Prints, per input: min and median times of each, the ratio of the medians
(and of the mins), cjpeg's own spread ((max - min) / median: the machine's noise), the peak
resident memory of vornex and of cjpeg (one more run of each under /usr/bin/time), vornex's time per million samples (linear time gives
the same figure at every size), whether the two JPEGs are the same bytes, for uncompressed
inputs the read floor (the ratio a run would have that read the stored samples as often as
vornex does, once for 8-bit samples and twice for wider ones, and did nothing but cjpeg's
compression: cjpeg's time, less its read of the picture, plus the reads of the data file,
over cjpeg's time), and gdal_translate where it is installed.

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


def read_through(path, buffer):
    """Seconds to read a file once, 256 KiB at a time, touching nothing."""
    view = memoryview(buffer)
    start = time.perf_counter()
    with open(path, "rb", buffering=0) as f:
        while f.readinto(view):
            pass
    return time.perf_counter() - start


def stored_data(inputs, name):
    """The uncompressed samples' data file beside a label (NAME.dat), or None."""
    path = os.path.join(inputs, name.rsplit(".", 1)[0] + ".dat")
    return path if name.endswith(".lbl") and os.path.exists(path) else None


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
    buffer = bytearray(256 * 1024)
    with open(os.path.join(inputs, "inputs.txt")) as index:
        entries = [line.split() for line in index if line.strip()]
    for kind, size, name, pgm in entries:
        vx_cmd = [vornex, "-if", name]
        vx8_cmd = [vornex, "--threads", "8", "-if", name]
        cj_cmd = [cjpeg, "-quality", "75", "-grayscale", "-baseline", "-outfile", cj_sink, pgm]
        vx, cj, vx8, gd, floor = [], [], [], [], []
        data = stored_data(inputs, name) if kind in ("u8", "msb16", "ieee32", "vaxf32") else None
        for _ in range(runs):
            vx.append(timed(vx_cmd, inputs, sink))
            cj.append(timed(cj_cmd, inputs, os.devnull))
            if data:
                # What a run that reads the stored samples as often as vornex does (once for
                # 8-bit samples; twice for wider ones: the range pass, then the picture) and
                # does nothing but cjpeg's compression would take, as a ratio: cjpeg's time
                # less its own read of the picture, plus the reads of the data.
                reads = sum(read_through(data, buffer) for _ in range(1 if kind == "u8" else 2))
                floor.append((cj[-1] - read_through(os.path.join(inputs, pgm), buffer) + reads)
                             / cj[-1])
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
                         floor=statistics.median(floor) if floor else None,
                         gmin=min(gd) if gd else None))
    header = (f"{'input':<8} {'size':>11} {'vornex min':>10} {'median':>7} {'cjpeg min':>9} "
              f"{'median':>7} {'med ratio':>9} {'min ratio':>9} {'cjpeg spread':>12} "
              f"{'vornex RSS':>10} {'cjpeg RSS':>9} {'s/Msample':>9} {'same JPEG':>9}")
    if threads:
        header += f" {'-j8 median':>10} {'-j8 ratio':>9}"
    header += f" {'read floor':>10}"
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
        line += f" {r['floor']:>10.2f}" if r["floor"] else f" {'-':>10}"
        if gdal:
            line += f" {r['gmin']:>9.3f}" if r["gmin"] else f" {'-':>9}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
