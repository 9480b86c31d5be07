#!/usr/bin/env python3
"""docs/ARCHITECTURE.md sends a newcomer to real places: every row of its "Where does it live"
table names a file that exists and a name that the file holds, and its "Threads" and "Locks"
sections name every unit that makes a thread or holds a lock, and only units that exist."""
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC = os.path.join(ROOT, "docs", "ARCHITECTURE.md")


# The program's source folders; tests, benchmarks and fuzz targets make threads of their own.
SOURCE_FOLDERS = ["core", "engine", "tags", "platform", "operations", "ui"]
THREADS = re.compile(r"std::j?thread\b|std::async\b|\bQThreadPool\b|\bclass\s+\w+\s*(?:final\s*)?:\s*(?:public\s+)?QThread\b")
LOCKS = re.compile(r"std::(?:recursive_|shared_|timed_|recursive_timed_|shared_timed_)?mutex\b"
                   r"|\bQ(?:Recursive)?Mutex\b|\bQReadWriteLock\b")
UNIT_NAME = re.compile(r"\b((?:%s)/[\w./]+?)(?:\.(?:cpp|h))?(?=[^\w./]|\.\s|$)" % "|".join(SOURCE_FOLDERS))


def doc_section(title):
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    return text.split("\n## " + title + "\n", 1)[1].split("\n## ", 1)[0]


def without_comments(source):
    source = re.sub(r"/\*.*?\*/", " ", source, flags=re.S)
    return re.sub(r"//[^\n]*", " ", source)


def units_matching(pattern, root=ROOT):
    """The units (a path without .cpp or .h) whose code, comments aside, matches the pattern."""
    units = set()
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    if pattern.search(without_comments(f.read())):
                        units.add(os.path.splitext(os.path.relpath(path, root))[0])
    return units


def named_units(section):
    return {m.group(1) for m in UNIT_NAME.finditer(section)}


def table_rows():
    section = doc_section("Where does it live")
    rows = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[1].count("/") and not cells[1].startswith("-"):
            rows.append((cells[0], cells[1], cells[2].strip("`")))
    return rows


class ArchitectureDocTest(unittest.TestCase):
    def test_the_table_is_there(self):
        self.assertGreaterEqual(len(table_rows()), 25)

    def test_every_row_names_an_existing_file_and_name(self):
        for feature, path, name in table_rows():
            with self.subTest(feature=feature):
                full = os.path.join(ROOT, path)
                self.assertTrue(os.path.isfile(full), f"{path} does not exist")
                with open(full, encoding="utf-8", errors="replace") as f:
                    source = f.read()
                found = re.search(r"\b" + re.escape(name) + r"\b", source)
                self.assertTrue(found, f"{path} does not name {name}")

    def test_every_unit_that_makes_a_thread_is_in_the_threads_section(self):
        missing = units_matching(THREADS) - named_units(doc_section("Threads"))
        self.assertFalse(missing, "make threads but have no line under Threads: " + ", ".join(sorted(missing)))

    def test_every_unit_that_holds_a_lock_is_in_the_locks_section(self):
        missing = units_matching(LOCKS) - named_units(doc_section("Locks"))
        self.assertFalse(missing, "hold locks but have no line under Locks: " + ", ".join(sorted(missing)))

    def test_the_threads_and_locks_sections_name_only_units_that_exist(self):
        for title in ("Threads", "Locks"):
            for unit in named_units(doc_section(title)):
                with self.subTest(section=title, unit=unit):
                    self.assertTrue(any(os.path.isfile(os.path.join(ROOT, unit + ext)) for ext in (".cpp", ".h")),
                                    f"{unit} does not exist")


if __name__ == "__main__":
    unittest.main()
