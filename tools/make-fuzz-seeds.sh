#!/usr/bin/env bash
# Seeds of the fuzz targets, made at fuzz time (nothing here is committed):
#   tools/make-fuzz-seeds.sh OUTPUT_FOLDER FIXTURE_FOLDER
# OUTPUT/files: the first 64 KB of every fixture, and small files of every format made here
# by the encoders, whole and damaged as users' files are: cut short, headers and tags stating
# sizes past the end, two tags, tags in odd places.
# OUTPUT/fuzz_sqlite_pages: small catalogues of the program's schema, whole and damaged as the
# rescue meets them (cut short, a zeroed root page, a wrong page size, a page of noise).
# OUTPUT/TARGET for a target whose first byte is no part of the file: every file of
# OUTPUT/files behind the bytes that choose what the target does with it (for a target that
# picks the file's extension, the byte of the file's own extension).
set -euo pipefail
OUT=${1:?usage: make-fuzz-seeds.sh OUTPUT_FOLDER FIXTURE_FOLDER}
FIXTURES=$(cd "${2:?usage: make-fuzz-seeds.sh OUTPUT_FOLDER FIXTURE_FOLDER}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exec </dev/null
rm -rf "$OUT"
mkdir -p "$OUT/files" "$OUT/small"
OUT=$(cd "$OUT" && pwd)
cd "$OUT/small"
FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
PY=/usr/bin/python3
META=(-metadata title="Seed Title" -metadata artist="Seed Artist")

# A fifth of a second of a tone with noise, mono, so that every file stays far below 64 KB.
"${FF[@]}" -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.05*(random(1)-0.5):s=44100:d=0.2" -c:a pcm_s16le tone.wav
"${FF[@]}" -i tone.wav -ar 16000 -c:a pcm_s16le tone16k.wav
"${FF[@]}" -i tone.wav "${META[@]}" -c:a pcm_s16le small.wav
"${FF[@]}" -i tone.wav -rf64 always -c:a pcm_s16le small_rf64.wav
"${FF[@]}" -i tone.wav "${META[@]}" -c:a pcm_s16be small.aif
"${FF[@]}" -i tone.wav "${META[@]}" -c:a aac -b:a 64k small.m4a
"${FF[@]}" -i tone.wav "${META[@]}" -c:a aac -b:a 64k -movflags +faststart small_faststart.m4a
"${FF[@]}" -i tone.wav "${META[@]}" -c:a alac small_alac.m4a
"${FF[@]}" -i tone.wav "${META[@]}" -c:a wmav2 -b:a 64k small.wma
"${FF[@]}" -i tone.wav "${META[@]}" -c:a tta small.tta
"${FF[@]}" -i tone.wav -c:a ac3 -b:a 96k small.ac3
"${FF[@]}" -i tone.wav -c:a aac -b:a 64k -f adts small.aac
lame --quiet --nohist -b 64 --tt "Seed Title" --ta "Seed Artist" tone.wav small.mp3
flac --silent -f -T "TITLE=Seed Title" -T "ARTIST=Seed Artist" -o small.flac tone.wav
flac --silent -f --ogg -T "TITLE=Seed Title" -o small.oga tone.wav
oggenc --quiet -q 1 -t "Seed Title" -a "Seed Artist" -o small.ogg tone.wav
opusenc --quiet --bitrate 32 --title "Seed Title" --artist "Seed Artist" tone.wav small.opus
speexenc --title "Seed Title" --author "Seed Artist" tone16k.wav small.spx 2>/dev/null
mpcenc --silent --overwrite --quality 2 tone.wav small.mpc
wavpack -q -y tone.wav -o small.wv
rm -f tone.wav tone16k.wav

$PY - "$OUT/files" <<'PYEOF'
import os, struct, sys
out = sys.argv[1]

# DSD: one 4096-byte block per channel of the idle pattern, as DSF and as DSDIFF.
block = b"\x69" * 4096
fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, 2, 2822400, 1, 4096 * 8, 4096, 0)
dsf = struct.pack("<4sQQQ", b"DSD ", 28, 28 + 52 + 12 + 2 * 4096, 0) + fmt + struct.pack("<4sQ", b"data", 12 + 2 * 4096) + block * 2
open("small.dsf", "wb").write(dsf)
def dff_chunk(cid, payload):
    return cid + struct.pack(">Q", len(payload)) + payload + (b"\x00" if len(payload) % 2 else b"")
prop = b"SND " + dff_chunk(b"FS  ", struct.pack(">I", 2822400)) + dff_chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") \
    + dff_chunk(b"CMPR", b"DSD \x0eNot Compressed\x00")
body = b"DSD " + dff_chunk(b"FVER", bytes([1, 5, 0, 0])) + dff_chunk(b"PROP", prop) + dff_chunk(b"DSD ", block * 2)
open("small.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def id3v2(title, padding=64, stated=None, footer=False):
    frames = b""
    for fid, text in ((b"TIT2", title), (b"TPE1", "Seed Artist"), (b"TRCK", "3/12")):
        payload = b"\x00" + text.encode("latin-1")
        frames += fid + struct.pack(">I", len(payload)) + b"\x00\x00" + payload
    size = len(frames) + padding
    head = b"ID3\x04\x00" + bytes([0x10 if footer else 0]) + syncsafe(size if stated is None else stated)
    tag = head + frames + b"\x00" * padding
    return tag + (b"3DI" + head[3:] if footer else b"")

def apev2(stated=None, header=True):
    items = b""
    for key, value in ((b"Title", b"Ape Title"), (b"Track", b"4/9"), (b"Artist", b"One\x00Two")):
        items += struct.pack("<II", len(value), 0) + key + b"\x00" + value
    size = len(items) + 32
    flags = 0x80000000 if header else 0
    def part(is_header):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size if stated is None else stated, 3,
                                          flags | (0x20000000 if is_header else 0)) + b"\x00" * 8
    return (part(True) if header else b"") + items + part(False)

def id3v1(title, genre=255):
    def field(text, width):
        return text.encode("cp1252").ljust(width, b"\x00")[:width]
    return b"TAG" + field(title, 30) + field("V1 Artist", 30) + field("V1 Album", 30) + b"1999" \
        + field("Comment", 28) + b"\x00\x07" + bytes([genre])

def lyrics3():
    fields = b""
    for fid, text in ((b"IND", "110"), (b"ETT", "Title that runs on far past thirty characters"),
                      (b"EAR", "Don\u2019t Stop Artist"), (b"LYR", "[00:01]La la la")):
        data = text.encode("cp1252")
        fields += fid + b"%05d" % len(data) + data
    block = b"LYRICSBEGIN" + fields
    return block + b"%06d" % len(block) + b"LYRICS200"

def put(data, at, value):
    return data[:at] + value + data[at + len(value):] if 0 <= at <= len(data) - len(value) else None

# A header or size field of the file's own format stating more than there is.
def oversized(data):
    found = []
    def at_chunk(cid, size_at, value):
        i = data.find(cid, 12)
        if i >= 0:
            found.append(put(data, i + size_at, value))
    if data[:4] in (b"RIFF", b"RF64"):
        found.append(put(data, 4, struct.pack("<I", 0xFFFFFFF0)))
        at_chunk(b"data", 4, struct.pack("<I", 0x7FFFFFF0))
    elif data[:4] == b"FORM":
        found.append(put(data, 4, struct.pack(">I", 0xFFFFFFF0)))
        at_chunk(b"SSND", 4, struct.pack(">I", 0x7FFFFFF0))
    elif data[:4] == b"fLaC":
        found.append(put(data, 5, b"\xFF\xFF\xFF"))
        i = data.find(b"reference libFLAC")
        if i >= 8:
            found.append(put(data, i - 4, struct.pack("<I", 0x7FFFFFF0)))
    elif data[:4] == b"OggS":
        second = data.find(b"OggS", 4)
        if second > 0:
            found.append(put(data, second + 26, b"\xFF"))
            body = second + 27 + data[second + 26]
            found.append(put(data, body + 7, struct.pack("<I", 0x7FFFFFF0)))
    elif data[4:8] == b"ftyp":
        for atom in (b"moov", b"udta", b"ilst", b"mdat"):
            i = data.find(atom)
            if i >= 4:
                found.append(put(data, i - 4, struct.pack(">I", 0x7FFFFFF0)))
    elif data[:4] == b"\x30\x26\xB2\x75":
        found.append(put(data, 16, struct.pack("<Q", 0x7FFFFFF0)))
        found.append(put(data, 24, struct.pack("<I", 0xFFFF)))
    elif data[:4] == b"DSD ":
        found.append(put(data, 12, struct.pack("<Q", 0x7FFFFFFFFF)))
        found.append(put(data, 20, struct.pack("<Q", len(data) - 4)))
    elif data[:4] == b"FRM8":
        found.append(put(data, 4, struct.pack(">Q", 0x7FFFFFFFFF)))
        at_chunk(b"PROP", 4, struct.pack(">Q", 0x7FFFFFF0))
    elif data[:4] == b"wvpk":
        found.append(put(data, 4, struct.pack("<I", 0x7FFFFFF0)))
    elif data[:4] == b"MPCK":
        found.append(put(data, 6, b"\xFF\xFF\xFF\x7F"))
    return [f for f in found if f]

# An ID3v2 tag in the container's own chunk, as the container writers put it; once whole and
# once with a chunk size past the end.
def id3_chunks(data):
    tag = id3v2("Chunk Title")
    if data[:4] == b"RIFF":
        whole = data + b"id3 " + struct.pack("<I", len(tag)) + tag
        huge = data + b"id3 " + struct.pack("<I", 0x7FFFFFF0) + tag
        fix = lambda d: put(d, 4, struct.pack("<I", len(d) - 8))
    elif data[:4] == b"FORM":
        whole = data + b"ID3 " + struct.pack(">I", len(tag)) + tag
        huge = data + b"ID3 " + struct.pack(">I", 0x7FFFFFF0) + tag
        fix = lambda d: put(d, 4, struct.pack(">I", len(d) - 8))
    elif data[:4] == b"FRM8":
        whole = data + b"ID3 " + struct.pack(">Q", len(tag)) + tag
        huge = data + b"ID3 " + struct.pack(">Q", 0x7FFFFFF0) + tag
        fix = lambda d: put(d, 4, struct.pack(">Q", len(d) - 12))
    elif data[:4] == b"DSD ":
        whole = put(data + tag, 20, struct.pack("<Q", len(data)))
        whole = put(whole, 12, struct.pack("<Q", len(whole)))
        return {"id3_pointer": whole, "id3_pointer_past_end": put(whole, 20, struct.pack("<Q", len(whole) + 100))}
    else:
        return {}
    return {"id3_chunk": fix(whole), "id3_chunk_past_end": fix(huge), "id3_chunk_first": fix(data[:12] + whole[len(data):] + data[12:])}

def variants(data):
    mid = len(data) // 2
    v = {
        "": data,
        "half": data[:mid],
        "head": data[:300],
        "id3": id3v2("Front Title") + data,
        "id3_footer": id3v2("Front Title", footer=True) + data,
        # An ID3v2 header stating more than the file holds, before audio that ends in an ID3v1 tag.
        "id3_past_end": id3v2("Past End", stated=len(data) + 4096) + data + id3v1("V1 Title"),
        "two_id3": id3v2("First") + id3v2("Second") + data,
        "id3_middle": data[:mid] + id3v2("Middle") + data[mid:],
        "id3_at_end": data + id3v2("End", footer=True),
        "ape_id3v1": data + apev2() + id3v1("V1 Title"),
        "ape_no_header": data + apev2(header=False),
        "ape_front": apev2() + data,
        "ape_past_end": data + apev2(stated=len(data) + 4096),
        "lyrics_id3v1": data + lyrics3() + id3v1("V1 Title", genre=255),
        "two_id3v1": data + id3v1("First V1") + id3v1("Second V1"),
        "all_tags": id3v2("Front") + data + apev2() + lyrics3() + id3v1("V1 Title"),
    }
    for i, d in enumerate(oversized(data)):
        v["oversized%d" % i] = d
    v.update(id3_chunks(data))
    return v

whole = open(os.path.join(out, "..", "whole.txt"), "w")
for name in sorted(os.listdir(".")):
    stem, ext = os.path.splitext(name)
    data = open(name, "rb").read()
    whole.write(name + "\n")
    for kind, bytes_ in variants(data).items():
        if bytes_ is not None:
            open(os.path.join(out, stem + ("_" + kind if kind else "") + ext), "wb").write(bytes_)

# A DSDIFF chunk whose 64-bit size, added to its position, wraps around to that very position:
# a walk that did not bound its steps by the data went round it for ever.
wrap = b"FRM8" + struct.pack(">Q", 0x92919190) + b"DSD " + b"XXXX" + struct.pack(">Q", 2**64 - 12)
open(os.path.join(out, "dsdiff_chunk_size_wraps.dff"), "wb").write(wrap + b"\xFF" * (124 - len(wrap)))
# An ID3v2.3 header with revision 0xFF and every flag set, whose footer flag (none in version 3)
# would take the tag past the end, and 9 bytes behind it: its save was taken for lost audio.
open(os.path.join(out, "id3v23_all_flags_revision_ff.mp3"), "wb").write(
    bytes.fromhex("49443303ffff0000000800002100000eefff2bfffdffffff0707ff"))
# A RIFF whose size (1) is less than its form type, with a byte behind its format chunk: the
# writers take it to run as far as its chunks do, as the checks of the fuzz targets must.
open(os.path.join(out, "riff_size_smaller_than_its_header.wav"), "wb").write(
    bytes.fromhex("524946460100000057415645666d742010000000810000001e54495432000000040000004f"))
# A RIFF of odd size (43) whose last 7 bytes and its pad byte make a chunk header running past
# the end: a tag chunk added in front of them was followed by a chunk nobody wrote.
open(os.path.join(out, "riff_chunk_header_on_the_container_pad.wav"), "wb").write(
    bytes.fromhex("524946462b0000005741564500f20000000000000000001c00000000000000000000000000000000000000000000000000696900"))
# A WAVE whose audio was cut short in front of an APEv2 and an ID3v1 tag, its sizes not: its
# "data" chunk counts the APEv2 tag's first bytes as audio, which a save took out with the tag.
open(os.path.join(out, "small_apev2_inside_the_audio.wav"), "wb").write(
    open("small.wav", "rb").read()[:-109] + apev2() + id3v1("V1 Title"))
# A file named .mp3 that starts with an ASF header nothing reads, with an APEv2 tag behind: the
# save wrote the ID3v2 tag the name asks for and left the APEv2 tag, whose title then came back.
asf_header = bytes.fromhex("3026B2758E66CF11A6D900AA0062CE6C") + struct.pack("<QIBB", 30, 0, 1, 2)
open(os.path.join(out, "asf_header_with_apev2.mp3"), "wb").write(asf_header + bytes(range(256)) * 2 + apev2())
PYEOF
# Inputs a fuzz target found, kept with their regression tests.
cp "$ROOT/tests/tags1/data/rf64_container_smaller_than_its_header.wav" \
  "$ROOT/tests/tags2/data/mp4_chunk_offset_in_front_of_moov.m4a" "$OUT/files/"
cd "$OUT"
rm -rf small
for fixture in "$FIXTURES"/*; do
  [ -f "$fixture" ] && head -c 65535 "$fixture" > "files/fixture_$(basename "$fixture")"
done

# The targets whose first byte chooses; each file is seeded with every choice a seed needs.
$PY - "$OUT" <<'PYEOF'
import os, sys
out = sys.argv[1]
files = os.path.join(out, "files")
# The extension tables of the targets (fuzz_tags_front_file.cpp, fuzz_audio_analysis.cpp).
front = ["mp3", "flac", "oga", "ogg", "opus", "m4a", "wav", "aif", "wma", "ape", "mpc", "wv", "dsf", "dff", "spx", "mp4"]
analysis = ["mp3", "flac", "ogg", "opus", "m4a", "wav", "aif", "wma", "ape", "mpc", "wv", "dsf", "dff", "spx", "aac", "tta"]
alias = {"aiff": "aif", "aifc": "aif", "ogv": "ogg", "mka": "mp3", "dts": "mp3", "ac3": "mp3"}
def extension_byte(table, name):
    ext = os.path.splitext(name)[1][1:].lower()
    ext = alias.get(ext, ext)
    return table.index(ext) if ext in table else 0
choices = {
    # bits 0-3 the extension, bit 4 the picture, bit 5 the title's deletion, bits 6-7 its length
    "fuzz_tags_front_file": lambda n: [extension_byte(front, n), extension_byte(front, n) | 0x10 | 0x80,
                                       extension_byte(front, n) | 0x20],
    "fuzz_audio_analysis": lambda n: [extension_byte(analysis, n)],
    # the removal of ID3v2, of ID3v1, the Lyrics3 save
    "fuzz_tag_removal": lambda n: [0, 1, 2],
    # covers parsed and unsynchronisation removed; searched, buffered and saved as 2.4
    "fuzz_id3v2_loader": lambda n: [0x03, 0x1C],
    # a tag of 40 bytes with padding; a removal
    "fuzz_id3v2_chunk_writer": lambda n: [40, 0x80],
}
# The analysis decodes each seed at length: whole files are enough for it.
whole = set(open(os.path.join(out, "whole.txt")).read().split())
wanted = {"fuzz_audio_analysis": lambda n: n.startswith("fixture_") or n in whole}
for target, pick in choices.items():
    folder = os.path.join(out, target)
    os.makedirs(folder)
    for name in sorted(filter(wanted.get(target, lambda n: True), os.listdir(files))):
        data = open(os.path.join(files, name), "rb").read()[:65535]
        for choice in pick(name):
            open(os.path.join(folder, "%02x_%s" % (choice, name)), "wb").write(bytes([choice]) + data)
PYEOF

# Catalogues for the page reader, with small pages so that each seed has many.
$PY - "$OUT" "$ROOT" <<'PYEOF'
import os, random, sqlite3, sys
out, root = sys.argv[1], sys.argv[2]
folder = os.path.join(out, "fuzz_sqlite_pages")
os.makedirs(folder)
schema = "".join(line for line in open(os.path.join(root, "data", "SQL", "UPDATE_0.sql"))
                 if not line.lstrip().startswith((";", "@")))
noise = random.Random(66)
for page_size, rows in ((512, 150), (1024, 300)):
    path = os.path.join(folder, "catalogue_%d.db3" % page_size)
    con = sqlite3.connect(path)
    con.execute("PRAGMA page_size = %d" % page_size)
    con.executescript(schema)
    for i in range(rows):
        con.execute("INSERT INTO title (filename, Artist, TrackName, filesize64, duration, bitrate, comment) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    ("/music/Album %d/%02d Track %d.mp3" % (i // 12, i % 12 + 1, i), "Artist %d" % (i // 120),
                     "Tr\u00e4ck %d" % i, 3000000 + i, 180.5 + i % 7, 320, "A liner note. " * 90 if i % 50 == 0 else None))
    for n in range(12):
        con.execute("INSERT INTO settings (Key, value_i, value_s) VALUES (?, ?, ?)", ("Settings:Value%d" % n, n, "v"))
    con.execute("DELETE FROM title WHERE row_id BETWEEN 40 AND 80")  # pages on the free list
    con.commit()
    root_page = con.execute("SELECT rootpage FROM sqlite_master WHERE name = 'title'").fetchone()[0]
    con.close()
    data = open(path, "rb").read()
    def page(number, content):
        start = (number - 1) * page_size
        return data[:start] + content + data[start + page_size:]
    wrong = data[:16] + (page_size * 4).to_bytes(2, "big") + data[18:]
    variants = {
        "cut": data[:len(data) * 2 // 3],
        "zeroed_root": page(root_page, bytes(page_size)),
        "wrong_page_size": wrong,
        "noise_page": page(len(data) // page_size // 2, bytes(noise.getrandbits(8) for _ in range(page_size))),
    }
    for name, bytes_ in variants.items():
        open(os.path.join(folder, "catalogue_%d_%s.db3" % (page_size, name)), "wb").write(bytes_)
PYEOF
