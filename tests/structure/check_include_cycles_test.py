#!/usr/bin/env python3
"""tools/check-include-cycles.py on small made-up source trees, then on the real one."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
SCRIPT = os.path.join(TOOLS, "check-include-cycles.py")

# core/a -> core/b -> ui/c, with c's source reaching back to a: one circle of three units.
CIRCLE = {
    "core/a.h": '#include "core/b.h"\n',
    "core/a.cpp": '#include "core/a.h"\n',
    "core/b.h": "",
    "core/b.cpp": '#include "ui/c.h"\n',
    "ui/c.h": "",
    "ui/c.cpp": '#include "core/a.h"\n#include <vector>\n',
    "ui/d.h": '#include "core/a.h"\n',
}


def run(sources, known_lines=()):
    with tempfile.TemporaryDirectory() as root:
        for path, text in sources.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        known = os.path.join(root, "known.txt")
        with open(known, "w") as f:
            f.write("".join(line + "\n" for line in known_lines))
        done = subprocess.run([sys.executable, SCRIPT, root, known], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckIncludeCyclesTest(unittest.TestCase):
    def test_a_tree_without_circles_passes(self):
        acyclic = dict(CIRCLE, **{"ui/c.cpp": "#include <vector>\n"})
        self.assertEqual(run(acyclic), (0, ""))

    def test_a_circle_through_a_source_file_is_named(self):
        code, message = run(CIRCLE)
        self.assertEqual(code, 1)
        self.assertIn("include cycle: core/a, core/b, ui/c", message)
        self.assertNotIn("ui/d", message)

    def test_a_known_circle_passes_but_not_once_it_grows(self):
        self.assertEqual(run(CIRCLE, ["core/a core/b ui/c"])[0], 0)
        grown = dict(CIRCLE, **{"ui/d.cpp": '#include "ui/d.h"\n', "core/b.h": '#include "ui/d.h"\n'})
        code, message = run(grown, ["core/a core/b ui/c"])
        self.assertEqual(code, 1)
        self.assertIn("ui/d", message)

    def test_the_project_has_no_circle_beyond_the_known_ones(self):
        done = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
