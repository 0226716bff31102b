#!/usr/bin/env python3
"""Holds the source tree to its layers: a layer includes and links only layers below it.

Layers, lowest first (directories of one layer may use each other):
  platform -> lib/util -> core -> regs and lib/ui/aterm -> system -> libloader
  -> the rest of lib/ui -> tclcmd and debug -> frontend

  check_layers.py [--root DIR] [--links FILE]

reads every #include "..." of the C++ sources under the layer directories (a name without
a folder is looked for beside the including file, as the compiler does), and with
--links the library graph that CMake writes (one line per library: name, then the
libraries it links), and exits 1 after naming every edge that runs upward, every
include of a file outside the layers and every cycle of libraries.
"""
import argparse
import os
import re
import sys

LAYERS = [
    ["platform"],
    ["lib/util"],
    ["core"],
    ["regs", "regs/registers", "lib/ui/aterm"],
    ["system", "system/devices"],
    ["libloader", "libloader/loader", "libloader/gdb"],
    ["lib/ui/console", "lib/ui/cli", "lib/ui/cmdline", "lib/ui/editline"],
    ["tclcmd", "debug"],
    ["frontend"],
]
RANK = {d: i for i, dirs in enumerate(LAYERS) for d in dirs}
# Folders beside the layers: tests, benchmarks and target programs use any layer.
OUTSIDE = {"tests", "bench", "target", "cmake", "scripts", "build", ".git", ".ci"}
SOURCE = re.compile(r"\.(cc|h|hh|cpp|hpp|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_dir(path):
    """The deepest layer directory holding path, or None."""
    parts = path.split("/")[:-1]
    while parts:
        d = "/".join(parts)
        if d in RANK:
            return d
        parts.pop()
    return None


def resolve(root, path, target):
    """The tree path an include names, as the compiler finds it: beside the including file
    first, then from the source root; None when it names no file of the tree."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), target)).replace(os.sep, "/")
    for candidate in (beside, os.path.normpath(target).replace(os.sep, "/")):
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def library_dir(name):
    for d in RANK:
        if name == "ziro_" + d.replace("/", "_"):
            return d
    return None


def check_includes(root):
    problems = []
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        if rel_top == ".":
            dirs[:] = [d for d in dirs if d not in OUTSIDE and not d.startswith("build")]
            continue
        for f in files:
            if not SOURCE.search(f):
                continue
            path = os.path.join(rel_top, f).replace(os.sep, "/")
            own = layer_dir(path)
            if own is None:
                problems.append(f"{path}: product code outside the layer directories")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as src:
                for n, line in enumerate(src, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(root, path, m.group(1))
                    if target is None:
                        problems.append(f"{path}:{n}: includes {m.group(1)}, which is no file "
                                        f"of the tree")
                        continue
                    other = layer_dir(target)
                    if other is None:
                        problems.append(f"{path}:{n}: includes {target}, which is in no layer")
                    elif RANK[other] > RANK[own]:
                        problems.append(f"{path}:{n}: {own} includes {target} of the higher "
                                        f"layer {other}")
    return problems


def check_links(links_file):
    problems = []
    graph = {}
    with open(links_file, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words:
                graph[words[0]] = [w for w in words[1:] if w.startswith("ziro_")]
    for lib, deps in sorted(graph.items()):
        own = library_dir(lib)
        if own is None:
            continue
        for dep in deps:
            other = library_dir(dep)
            if other is not None and RANK[other] > RANK[own]:
                problems.append(f"{lib} ({own}) links {dep} of the higher layer {other}")
    # Cycles among the libraries, within a layer too.
    state = {}

    def visit(lib, stack):
        state[lib] = 1
        for dep in graph.get(lib, []):
            if state.get(dep) == 1:
                cycle = stack[stack.index(dep):] + [dep] if dep in stack else [lib, dep]
                problems.append("library cycle: " + " -> ".join(cycle))
            elif dep not in state:
                visit(dep, stack + [dep])
        state[lib] = 2

    for lib in sorted(graph):
        if lib not in state:
            visit(lib, [lib])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--links", help="library graph written by CMake")
    args = parser.parse_args()
    problems = check_includes(os.path.abspath(args.root))
    if args.links:
        problems += check_links(args.links)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
