#!/usr/bin/env python3
"""Checks the include arrows of the product's four layers.

A unit is a folder's NAME.h with its NAME.cpp (a test file is no part of
it). The arrows run one way: driver/ -> fileio/ -> board/ -> textfile/
(a layer may reach any layer below it), never back up,
and no unit includes one that includes it, directly or not. Prints each
upward arrow and each circle and answers 1 where there is one, else 0.
A circle inside a folder named with --tolerate is printed as a note only.
Usage: check_layers.py [--tolerate FOLDER]... [SOURCE_ROOT]
"""
import os
import re
import sys

LAYERS = ["textfile", "board", "fileio", "driver"]  # lowest first
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def unit_of(path):
    """'textfile/record_file.cpp' -> 'textfile/record_file'."""
    return os.path.splitext(path)[0]


def read_arrows(root):
    arrows = {}
    for layer in LAYERS:
        folder = os.path.join(root, layer)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")) or name.endswith("_test.cpp"):
                continue
            unit = unit_of(layer + "/" + name)
            targets = arrows.setdefault(unit, set())
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if match and match.group(1).split("/")[0] in LAYERS:
                        target = unit_of(match.group(1))
                        if target != unit:
                            targets.add(target)
    return arrows


def find_circles(arrows):
    """Every unit on a circle, reported once per circle found by a depth-first walk."""
    circles = []
    state = {}  # unit -> 1 while on the walk's path, 2 once done
    path = []

    def walk(unit):
        state[unit] = 1
        path.append(unit)
        for target in sorted(arrows.get(unit, ())):
            if state.get(target) == 1:
                circles.append(path[path.index(target):] + [target])
            elif target not in state:
                walk(target)
        path.pop()
        state[unit] = 2

    for unit in sorted(arrows):
        if unit not in state:
            walk(unit)
    return circles


def main():
    args = sys.argv[1:]
    tolerated = set()
    while len(args) >= 2 and args[0] == "--tolerate":
        tolerated.add(args[1])
        args = args[2:]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    arrows = read_arrows(root)
    faults = 0
    for unit in sorted(arrows):
        for target in sorted(arrows[unit]):
            if LAYERS.index(target.split("/")[0]) > LAYERS.index(unit.split("/")[0]):
                print(f"upward include: {unit} -> {target}")
                faults += 1
    for circle in find_circles(arrows):
        folders = {unit.split("/")[0] for unit in circle}
        if len(folders) == 1 and folders <= tolerated:
            print("note: include circle: " + " -> ".join(circle))
            continue
        print("include circle: " + " -> ".join(circle))
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
