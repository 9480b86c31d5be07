#!/usr/bin/env python3
"""docs/ARCHITECTURE.md sends a newcomer to real places: every row of its "Where does it live"
table names a file that exists and a name that the file holds."""
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC = os.path.join(ROOT, "docs", "ARCHITECTURE.md")


def table_rows():
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Where does it live", 1)[1].split("\n## ", 1)[0]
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


if __name__ == "__main__":
    unittest.main()
