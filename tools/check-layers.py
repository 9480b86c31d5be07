#!/usr/bin/env python3
"""Refuses a library that links or includes a layer above its own.

    check-layers.py GRAPH SOURCE_ROOT

GRAPH is written by the build (cmake/layers.cmake), one target per line:
    TARGET<TAB>FOLDER<TAB>DEPENDENCY;DEPENDENCY;...
FOLDER is the target's source folder relative to SOURCE_ROOT ("-" for programs that only have
their links checked). Exits 1 and names every breach on stderr.

The layers, bottom to top: platform/, then core/ and tags/ beside each other, then engine/,
operations/ and ui/. A library links and includes its own group and the groups below it;
core/ and tags/ never reach each other. Qt Widgets stays in core/widgets, operations/ (their
option dialogs) and ui/; the tag libraries, their programs and platform/ (but platform/shell,
which opens things in the desktop through Qt Gui) link no Qt Gui and no SQLite.
"""
import os
import re
import sys

# Folder prefix -> (group, rank). The longest matching prefix wins.
LAYERS = [
    ("platform/", "platform", 0),
    ("core", "core", 1),
    ("tags/", "tags", 1),
    ("engine", "engine", 2),
    ("operations", "operations", 3),
    ("ui", "ui", 4),
]
WIDGETS = "Qt6::Widgets"
WIDGET_FOLDERS = {"core/widgets", "operations", "ui"}
DISPLAY_AND_DATABASE = {"Qt6::Gui", WIDGETS, "SQLite::SQLite3"}
DISPLAY_FOLDERS_IN_PLATFORM = {"platform/shell": {"Qt6::Gui"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    best = None
    for prefix, group, rank in LAYERS:
        if (folder == prefix.rstrip("/") or folder.startswith(prefix)) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, group, rank)
    return (best[1], best[2]) if best else None


def read_graph(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, folder, deps = (line.split("\t") + ["", ""])[:3]
            targets[name] = (folder, [d for d in deps.split(";") if d])
    return targets


def closure(targets, name):
    seen, stack = set(), list(targets[name][1])
    while stack:
        dep = stack.pop()
        if dep in seen:
            continue
        seen.add(dep)
        if dep in targets:
            stack.extend(targets[dep][1])
    return seen


def link_breaches(targets):
    breaches = []
    for name, (folder, _) in sorted(targets.items()):
        reached = closure(targets, name)
        own = layer_of(folder) if folder != "-" else ("tags", 1)  # programs stand on the tag libraries
        for dep in sorted(reached):
            if dep in targets:
                dep_folder = targets[dep][0]
                theirs = layer_of(dep_folder)
                if own and theirs and theirs[0] != own[0] and theirs[1] >= own[1]:
                    breaches.append(f"{name} ({folder}) links {dep} ({dep_folder}), a layer not below its own")
            elif dep == WIDGETS and folder not in WIDGET_FOLDERS:
                breaches.append(f"{name} ({folder}) links {dep}")
            elif dep in DISPLAY_AND_DATABASE and own and own[0] in ("tags", "platform"):
                if dep not in DISPLAY_FOLDERS_IN_PLATFORM.get(folder, set()):
                    breaches.append(f"{name} ({folder}) links {dep}")
    return breaches


def include_breaches(targets, root):
    breaches = []
    for name, (folder, _) in sorted(targets.items()):
        if folder == "-":
            continue
        allowed = {folder} | {targets[d][0] for d in closure(targets, name) if d in targets}
        directory = os.path.join(root, folder)
        for entry in sorted(os.listdir(directory)):
            if not entry.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(directory, entry), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                included_folder = os.path.dirname(included)
                if included_folder and included_folder not in allowed:
                    breaches.append(f"{folder}/{entry} includes {included}: {name} does not link that folder")
    return breaches


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    targets = read_graph(argv[1])
    breaches = link_breaches(targets) + include_breaches(targets, argv[2])
    for breach in breaches:
        print(f"layer check: {breach}", file=sys.stderr)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
