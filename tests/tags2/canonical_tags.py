# Prints the tags of an audio file as mutagen reads them, one per line, under names that are
# the same for every format, so that a test can compare formats with one table:
#   ARTIST= TITLE= ALBUM= TRACK=<number>/<total> COMMENT= RG=<track gain> PICTURE=<md5 of bytes>
#   RAW:<native key>=<value>   every other field, as the format names it
# KIND riffinfo prints the RIFF INFO items of a WAVE file instead, as INFO:<ID>=<value>.
# Usage: canonical_tags.py FILE KIND   (KIND: id3, ape, vorbis, mp4, asf, riffinfo)
import hashlib
import sys

import mutagen
from mutagen.apev2 import APEv2

path, kind = sys.argv[1], sys.argv[2]
lines = []


def put(name, value):
    lines.append(name + '=' + str(value).replace('\r', '\\r').replace('\n', '\\n'))


def picture(data):
    put('PICTURE', hashlib.md5(data).hexdigest())


def read_id3():
    f = mutagen.File(path)
    tags = f.tags if f is not None else None
    if tags is None or not hasattr(tags, 'getall'):
        from mutagen.id3 import ID3, ID3NoHeaderError
        try:
            tags = ID3(path)
        except ID3NoHeaderError:
            return
    names = {'TPE1': 'ARTIST', 'TIT2': 'TITLE', 'TALB': 'ALBUM', 'TRCK': 'TRACK'}
    for frame in tags.values():
        fid = frame.FrameID
        if fid == 'APIC':
            picture(frame.data)
        elif fid == 'COMM':
            put('COMMENT', frame.text[0] if frame.text else '')
        elif fid in names:
            put(names[fid], '/'.join(str(t) for t in frame.text))
        elif fid == 'TXXX' and frame.desc.upper() == 'REPLAYGAIN_TRACK_GAIN':
            put('RG', frame.text[0])
        else:
            put('RAW:' + frame.HashKey, frame)


def read_ape():
    names = {'ARTIST': 'ARTIST', 'TITLE': 'TITLE', 'ALBUM': 'ALBUM', 'COMMENT': 'COMMENT',
             'REPLAYGAIN_TRACK_GAIN': 'RG'}
    tag = APEv2(path)
    track, total = '', ''
    for key, value in tag.items():
        upper = key.upper()
        if value.kind == 1 and upper.startswith('COVER ART'):
            picture(value.value.split(b'\0', 1)[1])
        elif upper in ('TRACK', 'TRACKNUMBER'):
            track = str(value)
        elif upper in ('TOTALTRACKS', 'TRACKTOTAL'):
            total = str(value)
        elif upper in names:
            for v in str(value).split('\0'):
                put(names[upper], v)
        else:
            put('RAW:' + upper, value if value.kind == 0 else len(value.value))
    if track:
        put('TRACK', track if '/' in track or not total else track + '/' + total)


def read_vorbis():
    f = mutagen.File(path)
    names = {'ARTIST': 'ARTIST', 'TITLE': 'TITLE', 'ALBUM': 'ALBUM', 'COMMENT': 'COMMENT',
             'REPLAYGAIN_TRACK_GAIN': 'RG'}
    track, total = '', ''
    for p in getattr(f, 'pictures', []):
        picture(p.data)
    for key, value in f.tags:
        upper = key.upper()
        if upper == 'METADATA_BLOCK_PICTURE':
            import base64
            from mutagen.flac import Picture
            picture(Picture(base64.b64decode(value)).data)
        elif upper == 'TRACKNUMBER':
            track = value
        elif upper in ('TOTALTRACKS', 'TRACKTOTAL'):
            total = value
        elif upper in names:
            put(names[upper], value)
        else:
            put('RAW:' + upper, value)
    if track:
        put('TRACK', track if '/' in track or not total else track + '/' + total)


def read_mp4():
    f = mutagen.File(path)
    names = {'\xa9ART': 'ARTIST', '\xa9nam': 'TITLE', '\xa9alb': 'ALBUM', '\xa9cmt': 'COMMENT',
             '----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN': 'RG'}
    for key, values in f.tags.items():
        if key == 'covr':
            for cover in values:
                picture(bytes(cover))
        elif key == 'trkn':
            put('TRACK', '%d/%d' % values[0])
        elif key in names:
            for v in values:
                put(names[key], v.decode('utf-8') if isinstance(v, bytes) else v)
        else:
            put('RAW:' + key, values)


def read_asf():
    f = mutagen.File(path)
    names = {'Author': 'ARTIST', 'Title': 'TITLE', 'WM/AlbumTitle': 'ALBUM', 'WM/TrackNumber': 'TRACK',
             'Description': 'COMMENT', 'REPLAYGAIN_TRACK_GAIN': 'RG'}
    for key, values in f.tags.items():
        for value in values:
            if key == 'WM/Picture':
                data = value.value
                at = 5
                for _ in range(2):  # MIME type and description, UTF-16 with a terminator
                    while data[at:at + 2] != b'\0\0':
                        at += 2
                    at += 2
                picture(data[at:])
            elif key in names:
                put(names[key], value.value)
            elif key != 'WM/Track':
                put('RAW:' + key, value.value)


def read_riffinfo():
    import struct
    data = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if chunk == b'LIST' and data[at + 8:at + 12] == b'INFO':
            item, end = at + 12, at + 8 + size
            while item + 8 <= end:
                name, length = data[item:item + 4], struct.unpack('<I', data[item + 4:item + 8])[0]
                put('INFO:' + name.decode('latin-1'), data[item + 8:item + 8 + length].rstrip(b'\0').decode('utf-8', 'replace'))
                item += 8 + length + (length & 1)
        at += 8 + size + (size & 1)


{'riffinfo': read_riffinfo, 'id3': read_id3, 'ape': read_ape, 'vorbis': read_vorbis, 'mp4': read_mp4, 'asf': read_asf}[kind]()
print('\n'.join(lines))
