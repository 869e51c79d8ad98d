#!/usr/bin/env python3
"""Opens a Huffman first-difference image, reads it into a numpy array and, when
matplotlib is installed, saves it as a PNG.

    PYTHONPATH=build/src/python python3 examples/read_hfd.py examples/moonhfd.lbl moonhfd.png
"""
import sys

import vornex

path = sys.argv[1] if len(sys.argv) > 1 else "examples/moonhfd.lbl"
out = sys.argv[2] if len(sys.argv) > 2 else "moonhfd.png"

product = vornex.open(path)
for info in product.images:
    print(f"{info.cls} {info.name or '-'}: {info.shape[0]} x {info.shape[1]}, {info.dtype}, "
          f"{info.encoding or 'uncompressed'}")
image = product.read()
print(f"read {image.shape} {image.dtype}: {image.min()} to {image.max()}")

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed: no PNG written")
else:
    plt.imsave(out, image, cmap="gray")
    print(f"wrote {out}")
