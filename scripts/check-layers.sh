#!/usr/bin/env bash
# Checks that the source folders read bottom-up: platform/ (the seam) < peers/ (the outside
# components) < src/ (the worker) < tools/. A file may include its own folder's headers and
# those of a lower one, never a higher one's, and no two files include each other in a loop.
# tests/, bench/ and fuzz/ may include anything and are not checked. Run by scripts/test.sh and
# by every build (the check_layers target); prints each offending include and fails.
# Usage: check-layers.sh [ROOT] (default: this checkout).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PY'
import os
import re
import sys

LAYERS = ["platform", "peers", "src", "tools"]
# Include pairs that are a loop on purpose, as (file, file); none today.
ALLOWED_LOOPS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")


def sources():
    for top in LAYERS:
        for folder, dirs, files in os.walk(top):  # a missing folder yields nothing
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE):
                    yield os.path.normpath(os.path.join(folder, name))


def roots_for(path):
    """Folders an include of path is looked up in, after the including file's own folder:
    the folders of its own component first, then every exported include folder."""
    parts = path.split(os.sep)
    own = []
    if parts[0] in ("peers", "tools") and len(parts) > 2:
        base = os.path.join(parts[0], parts[1])
        own = [os.path.join(base, d) for d in ("src", "src/posix", "src/win32", "include")]
        own.append(base)
    return own + GLOBAL_ROOTS


GLOBAL_ROOTS = ["platform/include", ".", "src", "tools"] + sorted(
    os.path.join("peers", p, "include") for p in (os.listdir("peers") if os.path.isdir("peers") else [])
    if os.path.isdir(os.path.join("peers", p, "include")))


def resolve(path, name):
    for root in [os.path.dirname(path)] + roots_for(path):
        candidate = os.path.normpath(os.path.join(root, name))
        if os.path.isfile(candidate):
            return candidate
    return None  # a generated header or a library's own


def layer(path):
    return LAYERS.index(path.split(os.sep)[0])


errors = []
graph = {}
for path in sources():
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    edges = graph.setdefault(path, [])
    for match in INCLUDE.finditer(text):
        target = resolve(path, match.group(1))
        if target is None or target.split(os.sep)[0] not in LAYERS:
            continue
        line = text.count("\n", 0, match.start()) + 1
        edges.append(target)
        if layer(target) > layer(path):
            errors.append(f"{path}:{line}: includes {target}: {path.split(os.sep)[0]}/ is below "
                          f"{target.split(os.sep)[0]}/ (order: {' < '.join(LAYERS)})")

# Loops: the strongly connected components of the include graph (Tarjan, iterative).
index, low, stack, on_stack, loops, counter = {}, {}, [], set(), [], [0]
for start in graph:
    if start in index:
        continue
    work = [(start, iter(graph.get(start, [])))]
    index[start] = low[start] = counter[0]; counter[0] += 1
    stack.append(start); on_stack.add(start)
    while work:
        node, children = work[-1]
        advanced = False
        for child in children:
            if child not in index:
                index[child] = low[child] = counter[0]; counter[0] += 1
                stack.append(child); on_stack.add(child)
                work.append((child, iter(graph.get(child, []))))
                advanced = True
                break
            if child in on_stack:
                low[node] = min(low[node], index[child])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop(); on_stack.discard(member); component.append(member)
                if member == node:
                    break
            if len(component) > 1 or node in graph.get(node, []):
                loops.append(sorted(component))
for component in loops:
    if len(component) == 2 and tuple(component) in ALLOWED_LOOPS:
        continue
    errors.append("include loop: " + " -> ".join(component + [component[0]]))

if errors:
    print("check-layers: " + f"{len(errors)} include(s) against the layering:", file=sys.stderr)
    for error in errors:
        print("  " + error, file=sys.stderr)
    sys.exit(1)
print(f"check-layers: {len(graph)} files, every include runs downward ({' < '.join(LAYERS)})")
PY
