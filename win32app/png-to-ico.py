#!/usr/bin/env python3
"""Wraps a PNG picture in an icon file (one image, stored as PNG)."""
import struct
import sys

png_path, ico_path = sys.argv[1], sys.argv[2]
with open(png_path, "rb") as f:
    png = f.read()
if png[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit(f"{png_path} is no PNG file")
width, height = struct.unpack(">II", png[16:24])
# 0 stands for 256 in the directory entry.
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(ico_path, "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + entry + png)
