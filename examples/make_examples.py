#!/usr/bin/env python3
"""Writes the bundled example files: moon.lbl, an 8-bit image with an attached label."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def moon_pixels(size):
    """A shaded disc with a few craters, lit from the upper left."""
    craters = [(0.30, -0.20, 0.18), (-0.35, 0.25, 0.12), (0.05, 0.45, 0.09), (-0.10, -0.40, 0.07)]
    out = bytearray()
    for y in range(size):
        for x in range(size):
            u = (x + 0.5) / size * 2 - 1
            v = (y + 0.5) / size * 2 - 1
            r2 = u * u + v * v
            if r2 >= 0.9:
                out.append(8)
                continue
            z = math.sqrt(0.9 - r2)
            shade = max(0.0, (-0.5 * u - 0.5 * v + 0.7 * z) / math.sqrt(0.99))
            level = 40 + 200 * shade
            for cu, cv, cr in craters:
                d = math.hypot(u - cu, v - cv)
                if d < cr:
                    level *= 0.75 + 0.25 * (d / cr)
                elif d < cr * 1.15:
                    level = min(255, level * 1.12)
            out.append(int(level))
    return bytes(out)


def attached_label(lines):
    text = "".join(line + "\r\n" for line in lines)
    return text.encode("ascii")


def main():
    size = 128
    record_bytes = size
    label_records = 4
    lines = [
        "KAL_VERSION_ID = KAL3",
        "RECORD_TYPE = FIXED_LENGTH",
        f"RECORD_BYTES = {record_bytes}",
        f"FILE_RECORDS = {label_records + size}",
        f"LABEL_RECORDS = {label_records}",
        f"^IMAGE = {label_records + 1}",
        "SPACECRAFT_NAME = \"EXAMPLE\"",
        "TARGET_NAME = MOON",
        "OBJECT = IMAGE",
        f"  LINES = {size}",
        f"  LINE_SAMPLES = {size}",
        "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER",
        "  SAMPLE_BITS = 8",
        "  NOTE = \"A synthetic moon, lit from the upper left\"",
        "END_OBJECT = IMAGE",
        "END",
    ]
    label = attached_label(lines)
    room = label_records * record_bytes
    assert len(label) <= room
    label += b" " * (room - len(label))
    with open(os.path.join(HERE, "moon.lbl"), "wb") as f:
        f.write(label + moon_pixels(size))


if __name__ == "__main__":
    main()
