#!/usr/bin/env python3
"""tools/check-layers.py on small made-up graphs and source trees: what it lets through and what
it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layers.py")

# A clean miniature of the real layering.
CLEAN = {
    "qv_platform_files": ("platform/files", ["Qt6::Core"]),
    "qv_platform_shell": ("platform/shell", ["Qt6::Gui", "qv_platform_files"]),
    "qv_core": ("core", ["SQLite::SQLite3", "qv_platform_files", "qv_platform_shell"]),
    "qv_core_widgets": ("core/widgets", ["qv_core", "Qt6::Widgets"]),
    "qv_tags1": ("tags/formats1", ["qv_platform_files", "ZLIB::ZLIB"]),
    "qv_tags2": ("tags/formats2", ["qv_tags1"]),
    "qv_engine": ("engine", ["qv_core", "qv_tags2", "Qt6::Gui"]),
    "fuzz_flac": ("-", ["qv_tags2"]),
}
CLEAN_SOURCES = {
    "platform/files/File.h": "#include <QString>\n",
    "platform/shell/Open.cpp": '#include "platform/shell/Open.h"\n#include "platform/files/File.h"\n',
    "core/Tools.cpp": '#include "core/Tools.h"\n#include "platform/shell/Open.h"\n#include "qv_version.h"\n',
    "core/widgets/Box.cpp": '#include "core/Tools.h"\n#include "core/widgets/Box.h"\n',
    "tags/formats1/Id3.cpp": '#include "platform/files/File.h"\n',
    "tags/formats2/Flac.cpp": '#include "tags/formats1/Id3.h"\n',
    "engine/Import.cpp": '#include "core/Tools.h"\n#include "tags/formats2/Flac.h"\n',
}


def run(graph, sources):
    with tempfile.TemporaryDirectory() as root:
        for path, text in sources.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        for name, (folder, _) in graph.items():
            if folder != "-":
                os.makedirs(os.path.join(root, folder), exist_ok=True)
        graph_file = os.path.join(root, "graph.txt")
        with open(graph_file, "w") as f:
            for name, (folder, deps) in graph.items():
                f.write(f"{name}\t{folder}\t{';'.join(deps)}\n")
        done = subprocess.run([sys.executable, SCRIPT, graph_file, root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_clean_layers_pass(self):
        self.assertEqual(run(CLEAN, CLEAN_SOURCES), (0, ""))

    def test_links_that_climb_are_refused(self):
        cases = [
            ("tags link core", "qv_tags1", ["qv_core"], "qv_tags1 (tags/formats1) links qv_core"),
            ("core links the tags", "qv_core", ["qv_tags2"], "qv_core (core) links qv_tags2"),
            ("core links its widget half", "qv_core", ["qv_core_widgets"], "qv_core (core) links Qt6::Widgets"),
            ("platform links core", "qv_platform_files", ["qv_core"], "links qv_core"),
            ("engine links widgets", "qv_engine", ["Qt6::Widgets"], "qv_engine (engine) links Qt6::Widgets"),
            ("tags link Gui", "qv_tags2", ["Qt6::Gui"], "qv_tags2 (tags/formats2) links Qt6::Gui"),
            ("platform/files links Gui", "qv_platform_files", ["Qt6::Gui"], "links Qt6::Gui"),
            # A fuzz program reaching SQLite through a library it links.
            ("fuzz target through tags", "qv_tags1", ["SQLite::SQLite3"], "fuzz_flac (-) links SQLite::SQLite3"),
        ]
        for label, target, extra, expected in cases:
            with self.subTest(label):
                graph = dict(CLEAN)
                folder, deps = graph[target]
                graph[target] = (folder, deps + extra)
                code, errors = run(graph, CLEAN_SOURCES)
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)

    def test_includes_that_climb_are_refused(self):
        cases = [
            ("tags include core", "tags/formats1/Id3.cpp", '#include "core/Tools.h"\n', "core/Tools.h"),
            ("core includes its widget half", "core/Tools.cpp", '#  include "core/widgets/Box.h"\n', "core/widgets/Box.h"),
            ("formats1 includes formats2", "tags/formats1/Id3.h", '#include "tags/formats2/Flac.h"\n', "tags/formats2/Flac.h"),
            ("core includes a test helper", "core/Tools.h", '#include "tests/support/TestSupport.h"\n', "tests/support"),
        ]
        for label, path, text, expected in cases:
            with self.subTest(label):
                sources = dict(CLEAN_SOURCES)
                sources[path] = sources.get(path, "") + text
                code, errors = run(CLEAN, sources)
                self.assertEqual(code, 1)
                self.assertIn(f"{path} includes {expected}", errors)


if __name__ == "__main__":
    unittest.main()
