#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header of a layer above its own.

Each folder of src/ belongs to one layer library, and a layer may include only its own
headers and those of the layers it links (cmake/VornexLayers.cmake draws the same arrows).
A folder's detail/ headers are its own: no other folder includes them. A folder that is in
no layer yet is an error too, so that a new folder is placed before it is used.
Usage: check_layers.py SRC_DIR"""
import os
import re
import sys

# folder -> the folders whose headers it may include (besides its own)
ALLOWED = {
    "common": set(),
    "label": {"common"},
    "decoders": {"common"},
    "access": {"common", "label", "decoders", "convert"},
    "convert": {"common", "label", "decoders", "access"},
    "camera": {"common"},
    "driver": {"common", "label", "access", "convert", "camera"},
    "tools": {"common", "label", "access"},
    # The Python module sits beside the programs: it may use every layer.
    "python": {"common", "label", "access", "convert", "camera", "driver"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main(src):
    faults = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in ALLOWED:
            faults.append(f"src/{folder}/ belongs to no layer")
            continue
        allowed = ALLOWED[folder] | {folder}
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c", ".inc")):
                    continue
                path = os.path.join(root, name)
                shown = os.path.relpath(path, os.path.dirname(src))
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        parts = target.split("/")
                        if len(parts) < 2:
                            faults.append(f"{shown}:{number}: \"{target}\" does not name its "
                                          "subsystem")
                            continue
                        if parts[0] not in allowed:
                            faults.append(f"{shown}:{number}: src/{folder}/ may not include "
                                          f"\"{target}\" (layer {parts[0]})")
                        elif "detail" in parts[1:-1] and parts[0] != folder:
                            faults.append(f"{shown}:{number}: \"{target}\" is private to "
                                          f"src/{parts[0]}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering")
        return 1
    print("every include stays within its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
