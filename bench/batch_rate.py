#!/usr/bin/env python3
"""Files per second of vornex's batch mode at several thread counts.

Usage: batch_rate.py VORNEX INPUT_DIR COPIES [THREADS...]

INPUT_DIR holds the inputs bench_make_inputs writes (inputs.txt lists them). Each is copied
COPIES times under names of their own into a scratch folder (a detached label beside its
data file), and the whole set is converted with `vornex -j N -o OUT/ FILE...` for each N
(default 1 4 8), three runs each; the best run gives the rate.
"""
import os, shutil, subprocess, sys, tempfile, time

vornex, src, copies = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
threads = [int(t) for t in sys.argv[4:]] or [1, 4, 8]
with tempfile.TemporaryDirectory() as work:
    inputs = []
    for line in open(os.path.join(src, "inputs.txt")):
        kind, size, name, _ = line.split()
        stem, ext = name.rsplit(".", 1)
        data = [f for f in os.listdir(src) if f.startswith(stem + ".") and f != name
                and not f.endswith((".pgm", ".tmp"))]
        for k in range(copies):
            folder = os.path.join(work, "in", str(k))
            os.makedirs(folder, exist_ok=True)
            for f in data:
                shutil.copy(os.path.join(src, f), folder)
            own = os.path.join(folder, f"{stem}_{k}.{ext}")
            shutil.copy(os.path.join(src, name), own)
            inputs.append(own)
    total = sum(os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(work) for f in fs)
    print(f"{len(inputs)} files, {total / 2**20:.0f} MiB of input")
    for n in threads:
        best = None
        for _ in range(3):
            out = os.path.join(work, f"out{n}")
            shutil.rmtree(out, ignore_errors=True)
            began = time.monotonic()
            r = subprocess.run([vornex, "-j", str(n), "-o", out + "/"] + inputs,
                               capture_output=True, cwd=work)
            took = time.monotonic() - began
            if r.returncode != 0:
                sys.exit(f"batch failed ({r.returncode}): {r.stderr.decode()[-400:]}")
            best = took if best is None else min(best, took)
        print(f"--threads {n}: {len(inputs) / best:.1f} files/s ({best:.2f} s)")
