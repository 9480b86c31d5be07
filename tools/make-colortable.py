#!/usr/bin/env python3
# Writes data/colors/Quarvelstone.bmp, the default spectrogram colour table: a 24-bit BMP,
# 2 px wide and one row per colour, whose first column runs from 0 dB (top) to -120 dB
# (bottom). The colours are the program's built-in table, so loading this file gives the
# same table as the built-in one. Usage: make-colortable.py [OUTPUT]
import os
import struct
import sys

COUNT = 256  # at least 100 rows: the program refuses lower colour files
WIDTH = 2


def colour(i):
    """(red, green, blue) of entry i: yellow through red and purple to blue."""
    return 255 - i, max(0, 255 - 2 * i), i


def bmp(width, rows):
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for red, green, blue in reversed(rows):  # BMP rows are stored bottom-up
        line = bytes((blue, green, red)) * width
        pixels += line + bytes(stride - len(line))
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, 24, 0, len(pixels),
                              2835, 2835, 0, 0)
    return file_header + info_header + bytes(pixels)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "data", "colors", "Quarvelstone.bmp")
    with open(out, "wb") as f:
        f.write(bmp(WIDTH, [colour(i) for i in range(COUNT)]))


if __name__ == "__main__":
    main()
