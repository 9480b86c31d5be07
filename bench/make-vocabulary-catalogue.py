#!/usr/bin/env python3
"""Fills the title table of an empty catalogue with a music library made of real words.

    make-vocabulary-catalogue.py CATALOGUE ROWS [SEED]

Made independently of the C++ generator (bench/GeneratedCatalogue.h), for weighing the loaded
records on texts that share as a real library's do: the words come from the system's word lists
(mostly English, some German and French, so that some texts are not plain ASCII), artists have one album
or dozens, albums one track or thirty, a few paths carry disc folders, compilations name an artist
per track, and some titles, album names and comments repeat across the library as they do in one
(intros, greatest hits, rip notes). The catalogue must exist with the program's schema (the
program makes it); the rows go in in one transaction. The same seed gives the same catalogue.
"""

import random
import sqlite3
import sys

WORD_LISTS = [
    ("/usr/share/dict/american-english", 0.80),
    ("/usr/share/dict/ngerman", 0.12),
    ("/usr/share/dict/french", 0.08),
]

GENRES = [
    "Rock", "Pop", "Jazz", "Classical", "Electronic", "Hip-Hop", "Metal", "Folk", "Blues", "Country",
    "Soul", "Funk", "Reggae", "Punk", "Indie", "Alternative", "Ambient", "Techno", "House", "R&B",
    "Soundtrack", "World", "Latin", "Chanson", "Schlager", "Krautrock", "Progressive Rock", "Hard Rock",
    "Death Metal", "Black Metal", "Trip-Hop", "Drum & Bass", "Dubstep", "Gospel", "Opera", "Baroque",
    "Singer-Songwriter", "New Wave", "Post-Punk", "Shoegaze", "Grunge", "Ska", "Bossa Nova", "Disco",
    "Trance", "Industrial", "Experimental", "Easy Listening", "Musique concrète", "Volksmusik",
]
COMMON_TITLES = ["Intro", "Outro", "Interlude", "Untitled", "Hidden Track", "Reprise", "Bonus Track",
                 "Silent Night", "Amazing Grace", "Yesterday", "Summertime", "Home", "Stay", "Forever"]
COMMON_ALBUMS = ["Greatest Hits", "Live", "The Best Of", "Unplugged", "Demos", "B-Sides", "Christmas",
                 "Collected", "Anthology", "Rarities", "Singles", "Live in Paris", "Untitled"]
EDITIONS = [" (Deluxe Edition)", " (Remastered)", " [Bonus Tracks]", " (Expanded)", " (Live)"]
TITLE_SUFFIXES = [" (Remastered)", " (Live)", " (Radio Edit)", " (Acoustic)", " (Demo)", " (Remix)",
                  " - 2011 Remaster", " (feat. {})"]
COMMENTS = ["Ripped with EAC", "Exact Audio Copy V1.6", "Visit https://example.org", "From the vinyl",
            "Promo copy", "Amazon.com Song ID: 2{:08d}", "Bought on CD in {}"]
ROOTS = ["/home/anna/Music", "/mnt/music/FLAC", "/media/anna/Archiv/Musik", "/srv/share/music/mp3"]
FORMATS = [("mp3", 0.55), ("flac", 0.30), ("m4a", 0.08), ("ogg", 0.04), ("opus", 0.02), ("wav", 0.01)]


def load_words():
    lists = []
    for path, share in WORD_LISTS:
        with open(path, encoding="utf-8") as f:
            words = [w.strip() for w in f if w.strip() and "'" not in w]
        lists.append((words, share))
    return lists


class Library:
    def __init__(self, rnd, lists):
        self.rnd = rnd
        self.lists = lists
        self.proper = [w for w in lists[0][0] if w[0].isupper()]
        self.composers = [self.person() for _ in range(5000)]

    def word(self):
        r = self.rnd.random()
        for words, share in self.lists:
            if r < share:
                return self.rnd.choice(words)
            r -= share
        return self.rnd.choice(self.lists[0][0])

    def short_word(self):
        # Names favour short, common words over a dictionary's average one.
        return min(self.word(), self.word(), key=len)

    def phrase(self, counts):
        words = [self.short_word() for _ in range(self.rnd.choice(counts))]
        words[0] = words[0][:1].upper() + words[0][1:]
        return " ".join(words)

    def person(self):
        return self.rnd.choice(self.proper) + " " + self.rnd.choice(self.proper)

    def artist(self):
        form = self.rnd.random()
        if form < 0.35:
            return self.person()
        if form < 0.55:
            return "The " + self.phrase([1, 1, 2]) + "s"
        if form < 0.70:
            return self.person() + " & the " + self.phrase([1]) + "s"
        return self.phrase([1, 2, 2, 3])

    def album(self):
        if self.rnd.random() < 0.04:
            return self.rnd.choice(COMMON_ALBUMS)
        name = self.phrase([1, 2, 2, 3, 3, 4])
        if self.rnd.random() < 0.08:
            name += self.rnd.choice(EDITIONS)
        return name

    def title(self):
        if self.rnd.random() < 0.03:
            return self.rnd.choice(COMMON_TITLES)
        name = self.phrase([1, 2, 2, 3, 3, 3, 4, 4, 5, 6])
        if self.rnd.random() < 0.06:
            name += self.rnd.choice(TITLE_SUFFIXES).format(self.person())
        return name

    def extension(self):
        r = self.rnd.random()
        for ext, share in FORMATS:
            if r < share:
                return ext
            r -= share
        return "mp3"


def path_part(text):
    return text.replace("/", "_")


def stream_facts(rnd, ext):
    """bitrate, isVbr, sample rate, channel mode, vendor"""
    if ext == "flac":
        return rnd.randint(700, 1100), 0, rnd.choice([44100, 44100, 48000, 96000]), 0, "reference libFLAC 1.3.4"
    if ext == "wav":
        return 1411, 0, 44100, 0, ""
    if ext == "m4a":
        return 256, 0, 44100, 0, rnd.choice(["iTunes 12.9.1.4", "", "Lavf58.76.100"])
    if ext == "ogg":
        return 192, 1, 44100, 0, "Xiph.Org libVorbis I 20200704"
    if ext == "opus":
        return 160, 1, 48000, 0, "libopus 1.3.1"
    vbr = rnd.random() < 0.3
    bitrate = rnd.choice([128, 192, 256, 320, 320, 320]) if not vbr else rnd.randint(180, 280)
    return bitrate, int(vbr), 44100, 1, rnd.choice(["LAME3.100", "LAME3.99r", "LAME3.98r", ""])


def rows(count, seed):
    rnd = random.Random(seed)
    lib = Library(rnd, load_words())
    artists = []
    folders = set()
    written = 0
    track_id = 0
    while written < count:
        # An artist with one album or dozens (a long tail), each album of one genre mostly.
        artist = lib.artist()
        artists.append(artist)
        genre = rnd.choice(GENRES)
        albums = min(60, int(rnd.paretovariate(1.2)))
        root = rnd.choice(ROOTS)
        compilation = rnd.random() < 0.06
        for _ in range(albums):
            if written >= count:
                break
            album = lib.album()
            year = rnd.randint(1955, 2024) if rnd.random() < 0.9 else None
            tracks = max(1, min(30, int(rnd.gauss(11, 5))))
            discs = 2 if tracks > 14 and rnd.random() < 0.2 else 1
            ext = lib.extension()
            bitrate, vbr, rate, mode, vendor = stream_facts(rnd, ext)
            album_artist = "Various Artists" if compilation else (artist if rnd.random() < 0.5 else "")
            conductor = lib.person() if genre in ("Classical", "Opera", "Baroque") and rnd.random() < 0.6 else ""
            album_gain = -round(rnd.uniform(0, 12), 2)
            pictures = rnd.choice([0, 1, 1, 2])
            if compilation:
                folder = f"{root}/Compilations/{path_part(album)}"
            elif rnd.random() < 0.6:
                folder = f"{root}/{path_part(artist)}/{year or 'Unknown'} - {path_part(album)}"
            else:
                folder = f"{root}/{path_part(artist)} - {path_part(album)}"
            while folder in folders:  # two albums of one name and year: the second gets a number
                folder += " (2)"
            folders.add(folder)
            album_composer = rnd.choice(lib.composers) if rnd.random() < 0.1 else ""
            for n in range(1, tracks + 1):
                if written >= count:
                    break
                disc = (n - 1) * discs // tracks + 1
                track_artist = rnd.choice(artists) if compilation and rnd.random() < 0.9 else artist
                title = lib.title()
                name = f"{n:02d} - {path_part(title)}.{ext}" if rnd.random() < 0.8 else \
                    f"{n:02d} {path_part(track_artist)} - {path_part(title)}.{ext}"
                filename = f"{folder}/CD{disc}/{name}" if discs > 1 else f"{folder}/{name}"
                seconds = rnd.randint(40, 600)
                analysed = rnd.random() < 0.85
                fake = analysed and ext == "mp3" and rnd.random() < 0.1
                track_id += 1
                yield (
                    track_id, filename, seconds * bitrate * 125 + rnd.randint(0, 65535),
                    40000 + rnd.random() * 6000, n if rnd.random() < 0.9 else f"{n}/{tracks}", pictures,
                    seconds / 86400.0, -round(rnd.uniform(0, 12), 2), album_gain, bitrate, vbr, rate, mode,
                    year, title, genre if rnd.random() < 0.95 else "", str(rnd.randint(70, 180)) if rnd.random() < 0.2 else "",
                    track_artist, album, album_artist,
                    rnd.choice(COMMENTS).format(rnd.randint(0, 99999999)) if rnd.random() < 0.1 else "",
                    vendor, conductor,
                    album_composer or (rnd.choice(lib.composers) if rnd.random() < 0.08 else ""),
                    (16000 if fake else rnd.randint(19000, 22050)) if analysed else 0,
                    (128 if fake else bitrate) if analysed else 0,
                    16 if ext == "flac" else 0,
                    seconds / 86400.0 if analysed else -1,
                    "%032x" % rnd.getrandbits(128) if analysed else "",
                    rnd.choice([0, 0, 0, 2, 400]) if analysed else -1,
                    0.0 if analysed else -1,
                    round(rnd.uniform(0, 1.5), 2) if analysed else -1,
                )
                written += 1


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    path, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    db = sqlite3.connect(path)
    with db:
        db.executemany(
            "INSERT INTO title (trackId, filename, filesize64, imported, filedate, TrackNumber, piccount, duration, "
            "trackGain, albumGain, bitrate, userflag, isVbr, SampleRate, Channelmode, rating, id3year, TrackName, "
            "Genre, bpm, Fingerprint, Artist, Album, AlbumArtist, comment, vendor, conductor, composer, frequency, "
            "EstimatedBitrate, hasHole, bps, actualDuration, md5sum, clippingcount, clippingpercentage, maxSilence) "
            "VALUES (?, ?, ?, 46000.5, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 0, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, 0, ?, ?, ?, ?, ?, ?)",
            rows(count, seed))
    db.close()


if __name__ == "__main__":
    main()
