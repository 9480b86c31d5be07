#!/usr/bin/env python3
"""Refuses include cycles between the program's units.

    check-include-cycles.py [SOURCE_ROOT [KNOWN]]

A unit is a header with its source file (core/uLogger.h and core/uLogger.cpp). Unit A depends
on unit B when A's header or source includes B's header. Units that depend on each other,
directly or through others, can be neither understood nor tested one without the other, so
every such circle is named on stderr and the exit code is 1. Tests, benchmarks and fuzz
targets are not units and are left out.

KNOWN (tools/include-cycles-known.txt by default) lists the circles that are still to be
broken, one per line as their units separated by blanks; a circle is let through only while
all of its units stand together on one such line, so no circle may appear or grow.
"""
import os
import re
import sys

FOLDERS = ("platform", "core", "tags", "engine", "operations", "ui")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(root):
    """Maps each unit (path without extension, relative to root) to its files."""
    found = {}
    for top in FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                stem, ext = os.path.splitext(name)
                if ext in (".h", ".cpp"):
                    unit = os.path.relpath(os.path.join(folder, stem), root)
                    found.setdefault(unit, []).append(os.path.join(folder, name))
    return found


def dependencies(root, found):
    """Unit -> the other units whose headers it includes."""
    headers = {unit for unit, files in found.items() if any(f.endswith(".h") for f in files)}
    by_name = {}
    for unit in headers:
        by_name.setdefault(os.path.basename(unit), []).append(unit)
    graph = {}
    for unit, files in found.items():
        own_folder = os.path.dirname(unit)
        targets = set()
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                for included in INCLUDE.findall(f.read()):
                    stem = os.path.splitext(included)[0]
                    # Resolved the way the compiler does: beside the includer, then from the root.
                    for candidate in (os.path.normpath(os.path.join(own_folder, stem)), stem):
                        if candidate in headers:
                            targets.add(candidate)
                            break
        targets.discard(unit)
        graph[unit] = sorted(targets)
    return graph


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(graph[nxt])))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def known_circles(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [set(line.split()) for line in f if line.strip() and not line.startswith("#")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..")
    known = known_circles(sys.argv[2] if len(sys.argv) > 2
                          else os.path.join(here, "include-cycles-known.txt"))
    graph = dependencies(root, units(root))
    found = [c for c in circles(graph) if not any(set(c) <= k for k in known)]
    for component in found:
        members = set(component)
        print("include cycle: " + ", ".join(component), file=sys.stderr)
        for unit in component:
            inside = [t for t in graph[unit] if t in members]
            print(f"  {unit} -> {', '.join(inside)}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
