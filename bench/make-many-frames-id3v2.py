#!/usr/bin/env python3
"""Writes a file that starts with a crafted ID3v2.3 tag of one-byte frames, for measuring the
memory a reader spends on a tag made to exhaust it.

    make-many-frames-id3v2.py OUTPUT [MEGABYTES]

The tag fills MEGABYTES (default 220, at most 255: the size field holds 28 bits) with "TIT2"
frames whose payload is one byte; a few bytes of silence-like data follow it.
"""
import sys

FRAME = b"TIT2" + (1).to_bytes(4, "big") + b"\x00\x00" + b"\x00"  # 11 bytes
BLOCK_FRAMES = 100_000


def syncsafe(value):
    return bytes(((value >> shift) & 0x7F) for shift in (21, 14, 7, 0))


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    megabytes = int(argv[2]) if len(argv) == 3 else 220
    if not 1 <= megabytes <= 255:
        print("MEGABYTES must be 1 to 255", file=sys.stderr)
        return 2
    frames = megabytes * 1024 * 1024 // len(FRAME)
    body = frames * len(FRAME)
    with open(argv[1], "wb") as out:
        out.write(b"ID3\x03\x00\x00" + syncsafe(body))
        block = FRAME * BLOCK_FRAMES
        written = 0
        while written + BLOCK_FRAMES <= frames:
            out.write(block)
            written += BLOCK_FRAMES
        out.write(FRAME * (frames - written))
        out.write(b"\xff\xfb\x90\x00" + b"\x00" * 413)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
