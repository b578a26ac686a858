#!/usr/bin/env python3
"""Every include and import runs downward: an area reaches only areas below it (or its own files).

The host's order is the area list in CMakeLists.txt (TOLV_AREAS, lowest first). The front-end's is FRONT_END below.
Each offending line is printed as `file:line: ...`; the exit status is 1 when there is one.
Usage: check_layers.py [source root]
"""
import pathlib
import re
import sys

# The front-end's rooms, lowest first; rooms on one level may import each other.
FRONT_END = [
    ["index"],                                      # the floor: native, messages, clipboard, performance, math, ...
    ["source_editor", "SettingsWindow", "styles"],
    ["rich_editor", "tableFrames", "EditorScreen", "AiAssistantPanel", "print"],
    ["window"],                                     # the window's top: boot, the document window, its panels
]

# Tests, benchmarks and fuzz targets follow their area's order, with two allowances: any of them may drive the
# bodies through the command layer (app_entry, its dispatcher and test harness), and the few programs below,
# which measure or test an area through the one above it.
TEST_REACH = {
    ("tests", "zarn_auth", "ai_provider"): "the AI stream tests share the sign-in tests' fake service",
    ("bench", "code_highlighter", "markdown_renderer"): "the highlighter's render figures go through the renderer",
    ("bench", "file_access", "shell"): "the document road is timed through the bridge's message forms",
}
COMMAND_LAYER = "app_entry"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')
IMPORT = re.compile(r'''(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|@import\s+)(["'])(\.\.?/[^"'\n]*)\1''')


def host_areas(root):
    text = (root / "CMakeLists.txt").read_text()
    block = re.search(r"set\(TOLV_AREAS\s+(.*?)\)", text, re.S)
    return [name for name in block.group(1).split()]


def check_host(root, problems):
    order = host_areas(root)
    rank = {name: i for i, name in enumerate(order)}
    for top in ["src", "tests", "bench", "fuzz"]:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in {".hpp", ".cpp", ".h", ".c", ".in"} or not path.is_file():
                continue
            parts = path.relative_to(root / top).parts
            own = parts[0] if len(parts) > 1 else None
            rel = path.relative_to(root)
            if top == "src" and own not in rank:
                problems.append(f"{rel}:1: src/{own} is not in TOLV_AREAS (CMakeLists.txt)")
                continue
            if own not in rank:
                continue  # shared test helpers, e2e, common bench code
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) not in rank:
                    continue
                used = m.group(1)
                if rank[used] <= rank[own]:
                    continue
                if top != "src" and (used == COMMAND_LAYER or (top, own, used) in TEST_REACH):
                    continue
                problems.append(f"{rel}:{n}: {top}/{own} includes {used}, an area above it: {line.strip()}")


def check_front_end(root, problems):
    src = root / "web" / "src"
    level = {room: i for i, rooms in enumerate(FRONT_END) for room in rooms}
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".ts", ".tsx", ".css"} or not path.is_file():
            continue
        rel = path.relative_to(root)
        parts = path.relative_to(src).parts
        own = parts[0] if len(parts) > 1 else None
        if own not in level:
            problems.append(f"{rel}:1: web/src/{own} is not in the front end's order (FRONT_END in {__file__})")
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            for m in IMPORT.finditer(line):
                target = (path.parent / m.group(2)).resolve()
                try:
                    room = target.relative_to(src.resolve()).parts[0]
                except ValueError:
                    continue  # outside web/src
                if room in level and level[room] > level[own]:
                    problems.append(f"{rel}:{n}: {own} imports {room}, a room above it: {line.strip()}")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    problems = []
    check_host(root, problems)
    check_front_end(root, problems)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) or import(s) run upward")
        return 1
    print("every include and import runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
