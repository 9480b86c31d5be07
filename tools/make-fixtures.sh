#!/usr/bin/env bash
# Generates the audio fixtures of the tests with Debian's encoders into the given folder.
# Nothing generated here is committed. Deterministic: noise sources use fixed seeds, and every
# encoder run here gives the same bytes on every x86-64 processor. The encodes that differ from
# one processor to another are made once and kept in tests/fixtures (tools/encode-kept-fixtures.sh).
set -euo pipefail
OUT=$(realpath -m "${1:?usage: make-fixtures.sh OUTPUT_FOLDER}")
KEPT=$(realpath "$(dirname "$0")/../tests/fixtures")
exec </dev/null
# Made in a folder beside the output and put in its place once complete, so that tests reading
# the fixtures meanwhile never open a half-written file.
mkdir -p "$(dirname "$OUT")"
MAKING=$(mktemp -d "$OUT.making-XXXXXX")
trap 'rm -rf "$MAKING"' EXIT
chmod "$(umask -S)" "$MAKING" # as mkdir would make it, not private to its maker
cd "$MAKING"
FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
PY=/usr/bin/python3
# sox dithers when it resamples or lowers the bit depth; repeatable mode seeds that dither.
export SOX_OPTS=-R

# Music-like full-band stereo material: independent pink noise per channel with tones,
# a slow tremolo so that the spectrum moves, peaks well below full scale.
fullband() { # seconds rate output
  "${FF[@]}" \
    -f lavfi -i "anoisesrc=d=$1:c=pink:r=$2:a=0.25:seed=1" \
    -f lavfi -i "anoisesrc=d=$1:c=pink:r=$2:a=0.25:seed=2" \
    -f lavfi -i "sine=f=440:d=$1:r=$2" \
    -f lavfi -i "sine=f=2750:d=$1:r=$2" \
    -filter_complex "[0][1]join=inputs=2:channel_layout=stereo[n];[2][3]amix=inputs=2,pan=stereo|c0=c0|c1=c0,volume=0.15[t];[n][t]amix=inputs=2:normalize=0,tremolo=f=1.5:d=0.4" \
    -c:a pcm_s16le "$3"
}

fullband 30 44100 source.wav
fullband 300 44100 long_source.wav

# Lossy encodes of the source
lame --quiet --nohist -b 128 --cbr source.wav mp3_128.mp3
lame --quiet --nohist -b 320 --cbr source.wav mp3_320.mp3
lame --quiet --nohist -V 0 source.wav mp3_v0.mp3
lame --quiet --nohist -b 128 --cbr -m m source.wav mono.mp3
lame --quiet --nohist -b 192 --cbr long_source.wav long_5min.mp3
oggenc --quiet -q 5 -o vorbis.ogg source.wav
# Opus at 48 kbit/s, kept (see the top).
cp "$KEPT/opus.opus" opus.opus
"${FF[@]}" -i source.wav -c:a aac -b:a 192k aac.m4a
"${FF[@]}" -i source.wav -c:a aac -b:a 192k -f adts aac.aac
"${FF[@]}" -i source.wav -c:a wmav2 -b:a 128k wma.wma
"${FF[@]}" -i source.wav -c:a dca -strict -2 -ar 44100 dts.dts
mpcenc --silent --overwrite --quality 5 source.wav musepack.mpc
"${FF[@]}" -i source.wav -ar 32000 -ac 1 speex_source.wav
speexenc -u speex_source.wav speex.spx 2>/dev/null
rm -f speex_source.wav

# Lossless encodes of the source
flac --silent -f -o flac_16.flac source.wav
sox source.wav -b 24 source24.wav
flac --silent -f -o flac_24.flac source24.wav
rm -f source24.wav
"${FF[@]}" -i source.wav -c:a alac alac.m4a
"${FF[@]}" -i source.wav -c:a pcm_s16be aiff.aiff
cp source.wav wav_16.wav
wavpack -q -y source.wav -o wavpack.wv
"${FF[@]}" -i source.wav -c:a tta tta.tta

# Transcodes: a 128 kbit/s MP3 decoded and encoded again, lossy and lossless
lame --quiet --nohist --decode mp3_128.mp3 decoded_128.wav
lame --quiet --nohist -b 320 --cbr decoded_128.wav transcode_128_to_320.mp3
flac --silent -f -o transcode_128.flac decoded_128.wav
rm -f decoded_128.wav

# Silence: 10 s of material, 12 s of digital silence, 10 s of material
"${FF[@]}" -i source.wav -t 10 -c:a pcm_s16le part.wav
"${FF[@]}" -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 12 -c:a pcm_s16le quiet.wav
sox part.wav quiet.wav part.wav silence_gap.wav
flac --silent -f -o silence_gap.flac silence_gap.wav
sox silence_gap.wav -r 16000 silence_gap_16k.wav
rm -f part.wav quiet.wav silence_gap.wav
# A file without one audible sample: a minute of digital silence
"${FF[@]}" -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 60 -c:a pcm_s16le silent.wav
flac --silent -f -o silent_60s.flac silent.wav
rm -f silent.wav

# Clipping: the source driven far past full scale
"${FF[@]}" -i source.wav -af "volume=12" -c:a pcm_s16le clipped.wav

# Channel counts, rates and lengths
"${FF[@]}" -i source.wav -ac 1 -c:a pcm_s16le mono.wav
"${FF[@]}" -f lavfi -i "anoisesrc=d=0.5:c=white:r=192000:a=0.3:seed=3" -ac 2 -c:a pcm_s24le short_192k.wav
"${FF[@]}" -f lavfi -i "anoisesrc=d=10:c=pink:r=48000:a=0.2:seed=4" \
  -filter_complex "[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1" six_channels.flac

# Damaged input: an MP3 cut to 40 % of its bytes, random bytes named .mp3,
# a quiet file whose first sample alone is at full scale.
size=$(stat -c %s mp3_128.mp3)
head -c $((size * 4 / 10)) mp3_128.mp3 > truncated.mp3
$PY - <<'PYEOF'
import random, struct, wave
random.seed(7)
with open("garbage.mp3", "wb") as f:
    f.write(bytes(random.getrandbits(8) for _ in range(65536)))
with wave.open("clip_first_sample.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    samples = [32767] + [int(3000 * random.uniform(-1, 1)) for _ in range(44100 * 5 - 1)]
    w.writeframes(struct.pack("<%dh" % len(samples), *samples))
PYEOF

# --- audio layer: DSD (no Debian encoder writes DSD) ---
# dsd.dsf: 0.5 s stereo DSD64, a 1 kHz sine at half scale through a second-order
# sigma-delta modulator, written as a DSF file (LSB first, 4096-byte channel blocks).
$PY - <<'PYEOF'
import math, struct
rate, seconds, block = 2822400, 0.5, 4096
n = int(rate * seconds)
def modulate(phase):
    out = bytearray((n + 7) // 8)
    i1 = i2 = 0.0
    y = 1.0
    step = 2 * math.pi * 1000 / rate
    for k in range(n):
        x = 0.5 * math.sin(step * k + phase)
        i1 += x - y
        i2 += i1 - y
        y = 1.0 if i2 >= 0 else -1.0
        if y > 0:
            out[k >> 3] |= 1 << (k & 7)
    return out
chans = [modulate(0.0), modulate(0.0)]
blocks = (len(chans[0]) + block - 1) // block
for c in chans:
    c.extend(b"\x69" * (blocks * block - len(c)))  # 0x69: the DSD idle pattern
data = b"".join(bytes(chans[c][b * block:(b + 1) * block]) for b in range(blocks) for c in range(2))
fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, 2, rate, 1, n, block, 0)
total = 28 + len(fmt) + 12 + len(data)
with open("dsd.dsf", "wb") as f:
    f.write(struct.pack("<4sQQQ", b"DSD ", 28, total, 0))
    f.write(fmt)
    f.write(struct.pack("<4sQ", b"data", 12 + len(data)))
    f.write(data)
PYEOF


# --- tag formats: RIFF WAVE, RF64, AIFF/AIFC, DSF and DSDIFF containers ---
# rf64.wav, aifc.aifc: 1 s of the source by ffmpeg and sox; wav_info_bext.wav: ffmpeg's own
# LIST INFO and bext chunks. No Debian tool writes DSDIFF or tags DSF: dsd_tagged.dsf is dsd.dsf
# with an ID3v2.3 tag at its metadata pointer; dsd.dff, dsd_tagged.dff (ID3 chunk at the end)
# and dsd_id3_first.dff (ID3 chunk before the sound data) carry the same DSD bits.
"${FF[@]}" -i source.wav -t 1 -rf64 always -c:a pcm_s16le rf64.wav
sox source.wav -t aifc aifc.aifc trim 0 1
"${FF[@]}" -i source.wav -t 1 -c:a pcm_s16le -write_bext 1 \
  -metadata title="Info Title" -metadata artist="Info Artist" \
  -metadata description="Bext description" -metadata originator="Quarvelstone tests" \
  -metadata origination_date=2024-01-02 -metadata origination_time=03:04:05 \
  -metadata time_reference=44100 -metadata coding_history="A=PCM,F=44100,W=16,M=stereo" \
  wav_info_bext.wav
$PY - <<'PYEOF'
import struct
def id3v23(title):
    text = b"\x00" + title.encode("latin-1")
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
    size = len(frame)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + frame
dsf = bytearray(open("dsd.dsf", "rb").read())
tag = id3v23("DSF Title")
struct.pack_into("<QQ", dsf, 12, len(dsf) + len(tag), len(dsf))
open("dsd_tagged.dsf", "wb").write(bytes(dsf) + tag)
# The DSD bits of dsd.dsf, interleaved per byte as DSDIFF stores them (MSB first).
rate = struct.unpack_from("<I", dsf, 28 + 28)[0]
count = struct.unpack_from("<Q", dsf, 28 + 36)[0]
block = 4096
data = bytes(dsf[28 + 52 + 12:struct.unpack_from("<Q", dsf, 20)[0] or len(dsf)])
nbytes = count // 8
rev = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
chans = [bytearray(), bytearray()]
for b in range(len(data) // (2 * block)):
    for c in range(2):
        chans[c] += data[(2 * b + c) * block:(2 * b + c + 1) * block]
sound = bytes(rev[chans[c][i]] for i in range(nbytes) for c in range(2))
def chunk(cid, payload):
    return cid + struct.pack(">Q", len(payload)) + payload + (b"\x00" if len(payload) % 2 else b"")
prop = b"SND " + chunk(b"FS  ", struct.pack(">I", rate)) + chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") \
    + chunk(b"CMPR", b"DSD " + b"\x0eNot Compressed" + b"\x00")
def dff(chunks):
    body = b"DSD " + b"".join(chunks)
    return b"FRM8" + struct.pack(">Q", len(body)) + body
head = [chunk(b"FVER", bytes([1, 5, 0, 0])), chunk(b"PROP", prop)]
tag = chunk(b"ID3 ", id3v23("DFF Title"))
open("dsd.dff", "wb").write(dff(head + [chunk(b"DSD ", sound)]))
open("dsd_tagged.dff", "wb").write(dff(head + [chunk(b"DSD ", sound), tag]))
open("dsd_id3_first.dff", "wb").write(dff(head + [tag, chunk(b"DSD ", sound)]))
PYEOF


# --- tag formats II: FLAC, Ogg and MP4 files tagged by the encoders and by mutagen ---
# A small JPEG cover, and a PNG of noise large enough (about 100 KB) that a comment header
# holding it spans many Ogg pages.
"${FF[@]}" -f lavfi -i "testsrc=s=64x48:d=1" -frames:v 1 cover.jpg
"${FF[@]}" -i source.wav -t 5 -map_metadata -1 -bitexact -c:a pcm_s16le short.wav
flac --silent -f -T "ARTIST=Encoder Artist" -T "TITLE=Encoder Title" --picture=cover.jpg -o tagged.flac short.wav
flac --silent -f --ogg -T "ARTIST=Ogg FLAC Artist" --picture=cover.jpg -o oggflac.oga short.wav
oggenc --quiet -q 3 -a "Encoder Artist" -t "Encoder Title" -o tagged.ogg short.wav
cp "$KEPT/tagged.opus" tagged.opus
"${FF[@]}" -i short.wav -c:a aac -b:a 128k -metadata title="Encoder Title" -metadata artist="Encoder Artist" tagged.m4a
"${FF[@]}" -i short.wav -c:a alac -metadata title="ALAC Title" tagged_alac.m4a
# FFmpeg's resampler rounds otherwise with AVX and FMA: its plain code resamples alike everywhere.
"${FF[@]}" -cpuflags 0 -i short.wav -ar 88200 -c:a aac -b:a 192k aac_88k.m4a
"${FF[@]}" -i short.wav -ar 192000 -c:a alac alac_192k.m4a
"${FF[@]}" -f lavfi -i "testsrc=s=64x48:d=2" -i short.wav -t 2 -c:v libtheora -c:a libvorbis \
  -metadata title="Theora Title" theora.ogv
# MP4 layouts for the writer: "moov" before the media data (also with a video track beside the
# audio), fragmented, and a file tagged by AtomicParsley (which leaves padding after its items).
"${FF[@]}" -i short.wav -c:a aac -b:a 128k -movflags +faststart aac_faststart.m4a
"${FF[@]}" -i short.wav -c:a alac -movflags +faststart alac_faststart.m4a
"${FF[@]}" -i short.wav -c:a aac -b:a 128k -movflags frag_keyframe+empty_moov -frag_duration 1000000 aac_fragmented.m4a
"${FF[@]}" -f lavfi -i "testsrc=s=64x48:d=3" -i short.wav -t 3 -c:v mpeg4 -c:a aac -b:a 96k -movflags +faststart \
  video_faststart.mp4
cp aac_faststart.m4a atomicparsley.m4a
AtomicParsley atomicparsley.m4a --title "AP Title" --artist "AP Artist" --tracknum 4/9 --artwork cover.jpg \
  --overWrite >/dev/null
# Ogg files for the comment writer: Vorbis and Opus from ffmpeg's encoders (the Opus one kept), a
# Theora stream alone, and two Vorbis streams chained one after the other. The chained streams get serial
# numbers of their own: oggenc's are drawn from the clock, and two runs in one second would give
# one serial twice, which makes the chain a corrupt file.
"${FF[@]}" -i short.wav -c:a libvorbis -q:a 3 -metadata title="FF Title" ff_vorbis.ogg
cp "$KEPT/ff_opus.opus" ff_opus.opus
"${FF[@]}" -f lavfi -i "testsrc=s=64x48:d=1" -c:v libtheora -metadata title="Theora Title" theora_only.ogv
oggenc --quiet -q 1 --serial 1001 -t "First" -o chain_a.ogg short.wav
oggenc --quiet -q 1 --serial 1002 -t "Second" -o chain_b.ogg short.wav
cat chain_a.ogg chain_b.ogg > chained.ogg
rm -f chain_a.ogg chain_b.ogg
rm -f short.wav
$PY - <<'PYEOF'
import base64, random, shutil, struct, zlib
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm

# An incompressible 200x160 RGB PNG.
random.seed(11)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes(random.getrandbits(8) for _ in range(600)) for _ in range(160))
with open("cover_big.png", "wb") as png:
    png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 200, 160, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

fields = {
    "album": ["Album \u00e9\u00e8 \u65e5\u672c"], "albumartist": ["Album Artist"], "date": ["2021-04-05"],
    "genre": ["Rock"], "tracknumber": ["3"], "tracktotal": ["12"], "discnumber": ["1"],
    "comment": ["Line one\r\nLine two"], "composer": ["Composer A", "Composer B"],
    "replaygain_track_gain": ["-6.50 dB"], "lyrics": ["La la = la"],
}

def picture(path, mime, kind, description):
    p = Picture()
    p.type, p.mime, p.desc = kind, mime, description
    p.width, p.height, p.depth = (64, 48, 24) if mime == "image/jpeg" else (200, 160, 24)
    p.data = open(path, "rb").read()
    return p

f = FLAC("tagged.flac")
f.update(fields)
f.add_picture(picture("cover_big.png", "image/png", 4, "Back \u00fc"))
f.save()

for cls, name in ((OggVorbis, "tagged.ogg"), (OggOpus, "tagged.opus")):
    f = cls(name)
    f.update(fields)
    f["metadata_block_picture"] = [base64.b64encode(
        picture("cover_big.png", "image/png", 3, "Front").write()).decode("ascii")]
    f.save()

# The legacy form: bare Base64 image data with its type in a second comment.
shutil.copy("vorbis.ogg", "coverart.ogg")
f = OggVorbis("coverart.ogg")
f["coverart"] = [base64.b64encode(open("cover.jpg", "rb").read()).decode("ascii")]
f["coverartmime"] = ["image/jpeg"]
f.save()

f = MP4("tagged.m4a")
f.update({
    "\xa9alb": ["MP4 Album"], "aART": ["MP4 Album Artist"], "\xa9day": ["2019"],
    "trkn": [(5, 14)], "disk": [(2, 3)], "\xa9gen": ["Custom Genre"],
    "stik": [1], "sfID": [143443], "\xa9cmt": ["Comment \u00e9"], "cpil": True, "tmpo": [120],
    "\xa9wrt": ["Writer \u65e5"],
    "----:com.apple.iTunes:MOOD": [MP4FreeForm(b"Calm")],
    "covr": [MP4Cover(open("cover.jpg", "rb").read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open("cover_big.png", "rb").read(), MP4Cover.FORMAT_PNG)],
})
f.save()
f = MP4("tagged_alac.m4a")
f["stik"] = [6]
f.save()
PYEOF

# --- tag formats II: WavPack channel, width, rate and mode variants ---
wavpack -q -y mono.wav -o wavpack_mono.wv
wavpack -q -y -h short_192k.wav -o wavpack_24_192k.wv
wavpack -q -y -b256 source.wav -o wavpack_hybrid.wv

# --- tag front: merged formats, number pairs, APEv2 cover names ---
# front_merge.mp3: an ID3v2.4 tag (artist A, TRCK 3/12, TPOS 1/2, a comment in "eng", a TXXX,
# POPM 196, PCNT 7, two pictures) and an ID3v1 tag (artist B, genre Rock) behind the audio.
# front_ape.mpc: musepack.mpc with an APEv2 tag holding a "Cover Art (Back)" picture.
"${FF[@]}" -i source.wav -t 3 -c:a pcm_s16le front_source.wav
lame --quiet --nohist -b 128 --cbr front_source.wav front_merge.mp3
rm -f front_source.wav
cp musepack.mpc front_ape.mpc
# Play times that round: AIFF of 2.5 s and 3.5 s (halves to even), DSDIFF of 2.5 s (whole seconds).
sox source.wav aiff_2_5.aiff trim 0 2.5
sox source.wav aiff_3_5.aiff trim 0 3.5
$PY - <<'PYEOF'
import struct
from mutagen.id3 import ID3, TPE1, TRCK, TPOS, COMM, TXXX, POPM, PCNT, APIC
from mutagen.apev2 import APEv2, APEValue, BINARY

jpeg = open("cover.jpg", "rb").read()
png = open("cover_big.png", "rb").read()
tag = ID3()
tag.add(TPE1(encoding=3, text=["A"]))
tag.add(TRCK(encoding=3, text=["3/12"]))
tag.add(TPOS(encoding=3, text=["1/2"]))
tag.add(COMM(encoding=3, lang="eng", desc="note", text=["Comment text"]))
tag.add(TXXX(encoding=3, desc="MOODY", text=["Calm"]))
tag.add(POPM(email="someone@example.org", rating=196, count=3))
tag.add(PCNT(count=7))
tag.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front", data=jpeg))
tag.add(APIC(encoding=3, mime="image/png", type=4, desc="Back", data=png))
tag.save("front_merge.mp3", v1=0, v2_version=4)
def field(text, size):
    return text.encode("latin-1").ljust(size, b"\0")
v1 = b"TAG" + field("Title B", 30) + field("B", 30) + field("Album B", 30) + b"1999" \
    + field("", 28) + b"\0" + bytes([0]) + bytes([17])
open("front_merge.mp3", "ab").write(v1)

ape = APEv2()
ape["Artist"] = "Ape Artist"
ape["Track"] = "4/9"
ape["Cover Art (Back)"] = APEValue(b"back.jpg\0" + jpeg, BINARY)
ape.save("front_ape.mpc")

# front_id3.wav: wav_info_bext.wav (INFO artist and title, bext) with an "id3 " chunk as well.
import shutil
from mutagen.id3 import TIT3
from mutagen.wave import WAVE
shutil.copy("wav_info_bext.wav", "front_id3.wav")
w = WAVE("front_id3.wav")
w.add_tags()
w.tags.add(TPE1(encoding=3, text=["ID3 Artist"]))
w.tags.add(TIT3(encoding=3, text=["ID3 Subtitle"]))
w.save()

# dsd_2_5.dff: the sound data of dsd.dff (0.5 s) five times over.
dff = open("dsd.dff", "rb").read()
chunks, at = [], 16
while at + 12 <= len(dff):
    kind, size = dff[at:at + 4], struct.unpack(">Q", dff[at + 4:at + 12])[0]
    data = dff[at + 12:at + 12 + size]
    chunks.append(kind + struct.pack(">Q", len(data) * (5 if kind == b"DSD " else 1)) + data * (5 if kind == b"DSD " else 1))
    at += 12 + size + (size & 1)
body = b"DSD " + b"".join(chunks)
open("dsd_2_5.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)
PYEOF

# --- tag and stream facts of the import ---
# tagfacts_cover.mp3: the 128 kbit/s joint-stereo MP3 with an ID3v2.4 tag holding a 1.35 MB
# cover, a full date, a track "03/12" and replay gains in two spellings.
# tagfacts_tags.flac: 24-bit FLAC with a year range and an unusable album gain.
# vorbis_sine.ogg: a plain sine at quality 5, whose average rate lies far below the nominal one.
# tagfacts.mka: Matroska tags, which FFmpeg reads and the tag front does not.
"${FF[@]}" -i source.wav -t 5 -map_metadata -1 -bitexact -c:a pcm_s24le tagfacts24.wav
flac --silent -f -o tagfacts_tags.flac tagfacts24.wav
rm -f tagfacts24.wav
"${FF[@]}" -f lavfi -i "sine=f=440:d=10:r=44100" -ac 2 -c:a pcm_s16le sine.wav
oggenc --quiet -q 5 -o vorbis_sine.ogg sine.wav
rm -f sine.wav
"${FF[@]}" -i source.wav -t 3 -c:a flac -metadata title="MKA Title" -metadata artist="MKA Artist" tagfacts.mka
cp mp3_128.mp3 tagfacts_cover.mp3
$PY - <<'PYEOF'
import random
from mutagen.id3 import ID3, APIC, TIT2, TPE1, TALB, TDRC, TRCK, TXXX
from mutagen.flac import FLAC
random.seed(13)
cover = b"\xff\xd8\xff\xe0" + bytes(random.getrandbits(8) for _ in range(1350000 - 4))
tag = ID3()
tag.add(TIT2(encoding=3, text="Cover Title"))
tag.add(TPE1(encoding=3, text="Cover Artist"))
tag.add(TALB(encoding=3, text="Cover Album"))
tag.add(TDRC(encoding=3, text="2003-05-01"))
tag.add(TRCK(encoding=3, text="03/12"))
tag.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-7.03 dB"))
tag.add(TXXX(encoding=3, desc="REPLAYGAIN_ALBUM_GAIN", text="+3,2 dB"))
tag.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front", data=cover))
tag.save("tagfacts_cover.mp3", v2_version=4)
f = FLAC("tagfacts_tags.flac")
f.update({"title": ["Range Title"], "date": ["1999/2000"], "tracknumber": ["7"],
          "replaygain_track_gain": ["-7.03 dB"], "replaygain_album_gain": ["n/a"]})
f.save()
PYEOF

# --- FLAC writing: the layouts the writer meets (padding or none, STREAMINFO alone, pictures,
# an ID3v2 tag in front, Ogg FLAC whose metadata spans pages) ---
"${FF[@]}" -i source.wav -t 3 -map_metadata -1 -bitexact -c:a pcm_s16le writer.wav
flac --silent -f -T "ARTIST=Padded" --padding=4096 -o write_padded.flac writer.wav
flac --silent -f -T "ARTIST=No Padding" --no-padding -o write_nopad.flac writer.wav
flac --silent -f --no-padding --no-seektable -o write_streaminfo.flac writer.wav
metaflac --remove-all --dont-use-padding write_streaminfo.flac
flac --silent -f -T "ARTIST=Pictures" --picture=cover.jpg --picture="4||Back|64x48x24|cover.jpg" -o write_pictures.flac writer.wav
flac --silent -f -T "ARTIST=Behind ID3" -o write_id3.flac writer.wav
flac --silent -f --ogg -T "ARTIST=Ogg Big" --picture=cover_big.png -o write_oggflac_big.oga writer.wav
rm -f writer.wav
$PY - <<'PYEOF'
from mutagen.id3 import ID3, TIT2
tag = ID3()
tag.add(TIT2(encoding=3, text="ID3 In Front"))
tag.save("write_id3.flac", v2_version=4, padding=lambda info: 100)
PYEOF

# --- playback ---
# play_997.mp3: 4 s of a 997 Hz sine at half scale, whose level the disk driver's output must keep.
# play_440.mp3, play_1500.mp3: 6 s tones at 0.4 for the cross-fade, one heard into the other.
# play_quiet_end.flac: 30 s of a 440 Hz sine at half scale with a quiet stretch (2 %) from 21 s
# to 25 s; play_loud.flac: 20 s at half scale throughout.
"${FF[@]}" -f lavfi -i "aevalsrc=0.5*sin(2*PI*997*t)|0.5*sin(2*PI*997*t):s=44100:d=4" play_997.wav
lame --quiet --nohist -b 192 --cbr play_997.wav play_997.mp3
"${FF[@]}" -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*440*t):s=44100:d=6" play_440.wav
lame --quiet --nohist -b 192 --cbr play_440.wav play_440.mp3
"${FF[@]}" -f lavfi -i "aevalsrc=0.4*sin(2*PI*1500*t)|0.4*sin(2*PI*1500*t):s=44100:d=6" play_1500.wav
lame --quiet --nohist -b 192 --cbr play_1500.wav play_1500.mp3
rm -f play_997.wav play_440.wav play_1500.wav
"${FF[@]}" -f lavfi -i "aevalsrc=if(between(t\,21\,25)\,0.02\,0.5)*sin(2*PI*440*t)|if(between(t\,21\,25)\,0.02\,0.5)*sin(2*PI*440*t):s=44100:d=30" \
  -c:a flac -sample_fmt s16 play_quiet_end.flac
"${FF[@]}" -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=20" -c:a flac -sample_fmt s16 play_loud.flac

# --- real files from common taggers, and damaged containers ---
# wma_picture.wma: a short WMA tagged by mutagen with a cover in the header (the picture's
# bytes hold an MPEG sync pattern). wav_info_odd.wav: ffmpeg's INFO list with an odd-length
# title and the track as "IPRT". wav_id3_upper.wav: kid3-cli's ID3v2 tag in an "ID3 " chunk.
# ape_two_values.mpc: an APEv2 item of two values. dsd_id3_wrapped.dff: an "ID3 " chunk whose
# 64-bit size wraps past the end of the file. wav_id3_huge.wav: an "id3 " chunk behind the
# RIFF data claiming 2 GB in a file of 78 bytes.
"${FF[@]}" -i source.wav -t 3 -c:a wmav2 -b:a 64k wma_picture.wma
"${FF[@]}" -i source.wav -t 1 -metadata title="Title1" -metadata artist="Odd Artist" -metadata track=7 wav_info_odd.wav
"${FF[@]}" -i source.wav -t 1 -map_metadata -1 -bitexact wav_id3_upper.wav
kid3-cli -c "select wav_id3_upper.wav" -c "tag 2" -c "set title 'Kid Title'" -c "set artist 'Kid Artist'" -c save >/dev/null
cp musepack.mpc ape_two_values.mpc
$PY - <<'PYEOF'
import struct
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFDWordAttribute
from mutagen.apev2 import APEv2

# A JPEG-like picture whose bytes carry an MPEG audio frame header (FF FB 90 44).
cover = open("cover.jpg", "rb").read()
cover = cover[:200] + b"\xff\xfb\x90\x44" + b"\x00" * 400 + cover[200:]
f = ASF("wma_picture.wma")
f["Author"] = ["WMA Artist"]
f["Title"] = ["WMA Title"]
f["WM/AlbumTitle"] = ["WMA Album"]
f["WM/TrackNumber"] = [ASFDWordAttribute(4)]
picture = struct.pack("<BI", 3, len(cover)) + "image/jpeg\0".encode("utf-16-le") + "Front\0".encode("utf-16-le") + cover
f["WM/Picture"] = [ASFByteArrayAttribute(picture)]
f.save()

ape = APEv2()
ape["Artist"] = ["First Artist", "Second Artist"]
ape["Title"] = "Ape Title"
ape.save("ape_two_values.mpc")

def id3v23(title):
    frame = b"\x00" + title.encode("latin-1")
    body = b"TIT2" + struct.pack(">I", len(frame)) + b"\x00\x00" + frame
    body += b"\x00" * (30 - len(body))
    return b"ID3\x03\x00\x00" + bytes([0, 0, 0, len(body)]) + body

tag = id3v23("Old")
body = b"DSD " + b"FVER" + struct.pack(">Q", 4) + b"\x01\x05\x00\x00" \
    + b"ID3 " + struct.pack(">Q", 2**64 - 40) + tag
open("dsd_id3_wrapped.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)

fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", 4) + b"\x00" * 4
riff = b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks
huge = riff + b"id3 " + struct.pack("<I", 2**31) + id3v23("Old")[:78 - len(riff) - 8]
open("wav_id3_huge.wav", "wb").write(huge)
PYEOF

touch .stamp
# The old folder steps aside and the new one takes its name; files the old one's readers hold
# open stay readable until they close them.
cd /
OLD=$(mktemp -u "$OUT.old-XXXXXX")
[ ! -e "$OUT" ] || mv -T "$OUT" "$OLD"
mv -T "$MAKING" "$OUT"
rm -rf "$OLD"
