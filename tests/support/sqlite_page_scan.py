#!/usr/bin/env python3
"""An independent reader of a catalogue's rows, to hold the program's rescue against.

    sqlite_page_scan.py scan FILE PAGE_SIZE SCHEMA_DB
        Reads FILE's pages directly with the page size given (the true one, whatever the header
        says), without its b-trees: every cell of every table leaf page that is not on the free
        list, cells that do not lie whole in the file refused. Keeps the rows shaped like the
        tables "title" and "settings" of SCHEMA_DB (a sound catalogue, read with sqlite3 for its
        declared column types) whose values have those types and whose key is sound (a file name
        that is a full path, a settings key that is not empty).
    sqlite_page_scan.py dump FILE
        The same rows of a sound catalogue, read with sqlite3.

Prints {"title": [[row id, column 1, ...], ...], "settings": [[key, ...], ...]} as JSON, title rows
by row id, settings by key. Real columns are given as floats: SQLite stores whole reals as
integers in the file and gives them back as reals.
"""
import json
import sqlite3
import struct
import sys


class Bad(Exception):
    pass


def take(data, at, n):
    if at < 0 or n < 0 or at + n > len(data):
        raise Bad()
    return data[at:at + n]


def varint(data, at):
    value = 0
    for i in range(9):
        b = take(data, at + i, 1)[0]
        if i == 8:
            return (value << 8) | b, at + 9
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, at + i + 1
    raise Bad()


def schema(path):
    con = sqlite3.connect(path)
    tables = {}
    for table in ("title", "settings"):
        tables[table] = [(name.lower(), decl.upper(), pk) for _, name, decl, _, _, pk in
                         con.execute("PRAGMA table_info(%s)" % table)]
    con.close()
    return tables


def affinity(decl):
    if "INT" in decl:
        return "integer"
    if "CHAR" in decl or "CLOB" in decl or "TEXT" in decl:
        return "text"
    if decl == "" or "BLOB" in decl:
        return "blob"
    if "REAL" in decl or "FLOA" in decl or "DOUB" in decl:
        return "real"
    return "numeric"


def record(payload):
    size, at = varint(payload, 0)
    if size > len(payload) or size < at:
        raise Bad()
    types = []
    while at < size:
        t, at = varint(payload, at)
        types.append(t)
    if at != size:
        raise Bad()
    values, body = [], size
    for t in types:
        if t == 0:
            values.append(None)
        elif t in (1, 2, 3, 4, 5, 6):
            n = (0, 1, 2, 3, 4, 6, 8)[t]
            values.append(int.from_bytes(take(payload, body, n), "big", signed=True))
            body += n
        elif t == 7:
            values.append(struct.unpack(">d", take(payload, body, 8))[0])
            body += 8
        elif t in (8, 9):
            values.append(t - 8)
        elif t >= 12:
            n = (t - 12) // 2
            raw = take(payload, body, n)
            values.append(raw.decode("utf-8") if t % 2 else bytes(raw))  # UnicodeDecodeError: refused
            body += n
        else:
            raise Bad()
    if body != len(payload):
        raise Bad()
    return values


def sound(values, columns, key, key_is_path):
    for value, (_, decl, _) in zip(values, columns):
        kind = affinity(decl)
        if value is None:
            continue
        if isinstance(value, bytes):
            if kind != "blob":
                return False
        elif isinstance(value, str):
            if kind not in ("text", "blob") or "\0" in value:
                return False
        elif isinstance(value, float):
            if kind not in ("real", "numeric", "blob"):
                return False
        elif kind == "text":
            return False
    name = values[key]
    return isinstance(name, str) and name != "" and (not key_is_path or name.startswith("/"))


def normalised(values, columns):
    return [float(v) if v is not None and affinity(decl) == "real" and not isinstance(v, (str, bytes)) else v
            for v, (_, decl, _) in zip(values, columns)]


def scan(path, page_size, tables):
    data = open(path, "rb").read()
    header_ok = data[:16] == b"SQLite format 3\x00"
    usable = page_size - (data[20] if header_ok else 0)
    pages = (len(data) + page_size - 1) // page_size
    free = set()
    if header_ok:
        trunk, left = struct.unpack(">I", data[32:36])[0], struct.unpack(">I", data[36:40])[0]
        while 2 <= trunk <= pages and trunk not in free and left > 0:
            base = (trunk - 1) * page_size
            free.add(trunk)
            nxt, count = struct.unpack(">II", data[base:base + 8])
            free.update(struct.unpack(">%dI" % count, data[base + 8:base + 8 + 4 * count]))
            left -= 1 + count
            trunk = nxt

    title_cols, settings_cols = tables["title"], tables["settings"]
    title_key = [c[0] for c in title_cols].index("filename")
    title_rowid = next(i for i, c in enumerate(title_cols) if c[2] == 1 and c[1] == "INTEGER")
    settings_key = [c[0] for c in settings_cols].index("key")
    title, settings = {}, {}
    for number in range(1, pages + 1):
        if number in free:
            continue
        base = (number - 1) * page_size
        page = data[base:base + usable]
        header = 100 if number == 1 else 0
        if len(page) < header + 8 or page[header] != 13:
            continue
        cells = struct.unpack(">H", page[header + 3:header + 5])[0]
        for i in range(cells):
            try:
                pointer = struct.unpack(">H", take(page, header + 8 + 2 * i, 2))[0]
                size, at = varint(page, pointer)
                rowid, at = varint(page, at)
                if rowid >= 1 << 63:
                    rowid -= 1 << 64
                most = usable - 35
                if size <= most:
                    payload = take(page, at, size)
                else:
                    least = (usable - 12) * 32 // 255 - 23
                    local = least + (size - least) % (usable - 4)
                    if local > most:
                        local = least
                    payload = bytearray(take(page, at, local))
                    nxt = struct.unpack(">I", take(page, at + local, 4))[0]
                    while len(payload) < size:
                        if not 2 <= nxt <= pages:
                            raise Bad()
                        start = (nxt - 1) * page_size
                        share = min(usable - 4, size - len(payload))
                        payload += take(data, start + 4, share)
                        nxt = struct.unpack(">I", take(data, start, 4))[0]
                    payload = bytes(payload)
                values = record(payload)
            except (Bad, UnicodeDecodeError):
                continue
            if (title_key < len(values) <= len(title_cols) and values[title_rowid] is None
                    and isinstance(values[title_key], str) and values[title_key].startswith("/")):
                row = values + [None] * (len(title_cols) - len(values))
                row[title_rowid] = rowid
                if sound(row, title_cols, title_key, True) and rowid not in title:
                    title[rowid] = normalised(row, title_cols)
            elif len(values) == len(settings_cols) and isinstance(values[settings_key], str):
                if sound(values, settings_cols, settings_key, False) and values[settings_key] not in settings:
                    settings[values[settings_key]] = normalised(values, settings_cols)
    return title, settings


def dump(path):
    tables = schema(path)
    con = sqlite3.connect(path)
    title = {row[0]: normalised(list(row), tables["title"]) for row in con.execute("SELECT * FROM title")}
    settings = {row[0]: normalised(list(row), tables["settings"]) for row in con.execute("SELECT * FROM settings")}
    con.close()
    return title, settings


def main():
    if sys.argv[1] == "scan":
        title, settings = scan(sys.argv[2], int(sys.argv[3]), schema(sys.argv[4]))
    else:
        title, settings = dump(sys.argv[2])
    json.dump({"title": [title[k] for k in sorted(title)], "settings": [settings[k] for k in sorted(settings)]},
              sys.stdout)


main()
