#!/usr/bin/python3
"""Compares two fixture folders file by file and fails when any differs. Ogg pages are compared
without their stream serial and checksum: encoders draw the serial at random."""
import os
import sys

# Files that carry the time of their making, so that two runs differ in a few bytes whatever the
# processor: their sizes are compared.
STAMPED = {
    "atomicparsley.m4a": "AtomicParsley stamps the time of the change",
    "tagfacts.mka": "FFmpeg's Matroska muxer stamps the date and a random segment id",
}


def ogg_pages(data):
    """The pages with serial and checksum zeroed, or None when data is not a whole Ogg stream."""
    pages, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        lacing = data[at + 27:at + 27 + data[at + 26]]
        size = 27 + len(lacing) + sum(lacing)
        page = bytearray(data[at:at + size])
        page[14:18] = page[22:26] = bytes(4)
        pages.append(bytes(page))
        at += size
    return pages if at == len(data) and pages else None


def verdict(name, a, b):
    if a == b:
        return "same"
    if name in STAMPED and len(a) == len(b):
        return f"same size ({STAMPED[name]})"
    pages_a, pages_b = ogg_pages(a), ogg_pages(b)
    if pages_a is not None and pages_a == pages_b:
        return "same (but the serial)"
    return "DIFFERENT"


def main(left, right):
    differing = 0
    for name in sorted(set(os.listdir(left)) | set(os.listdir(right))):
        if name.startswith("."):
            continue
        paths = [os.path.join(folder, name) for folder in (left, right)]
        if not all(os.path.isfile(p) for p in paths):
            print(f"{name}: only in one folder")
            differing += 1
            continue
        a, b = (open(p, "rb").read() for p in paths)
        result = verdict(name, a, b)
        differing += result == "DIFFERENT"
        print(f"{name}: {result} ({len(a)} and {len(b)} bytes)")
    print(f"{differing} of the fixtures differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
