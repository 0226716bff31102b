#!/usr/bin/env python3
"""Examples of what the layering check lets through and what it refuses."""
import importlib.util
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check_layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


class Tree:
    """A throw-away source tree: {path: [included paths]}. Included files that the tree
    does not list are made empty, except those under missing."""

    def __init__(self, files, missing=()):
        self.dir = tempfile.TemporaryDirectory()
        for path, includes in files.items():
            for inc in includes:
                beside = os.path.normpath(os.path.join(os.path.dirname(path), inc))
                target = inc if "/" in inc and not inc.startswith(".") else beside
                if inc in missing or target in files:
                    continue
                full = os.path.join(self.dir.name, target)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                open(full, "a").close()
        for path, includes in files.items():
            full = os.path.join(self.dir.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                for inc in includes:
                    f.write(f'#include "{inc}"\n')
                f.write("#include <cstdint>\nint x;\n")

    def problems(self):
        try:
            return check_layers.check_includes(self.dir.name)
        finally:
            self.dir.cleanup()


def graph_problems(lines):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    try:
        return check_layers.check_links(f.name)
    finally:
        os.unlink(f.name)


class Includes(unittest.TestCase):
    def test_downward_and_same_layer_includes_pass(self):
        tree = Tree({
            "core/cpu.h": ["platform/term.h", "lib/util/slist.h"],
            "system/vorn3.cc": ["system/devices/uart.h", "core/cpu.h", "lib/ui/aterm/aterm.h"],
            "system/devices/uart.cc": ["system/amba_bus.h", "regs/regs.h"],
            "frontend/main.cc": ["tclcmd/cmd_mem.h", "lib/ui/cli/cli.h", "debug/symbols.h"],
            "tclcmd/cmd_mem.cc": ["debug/symbols.h", "lib/ui/console/console.h", "local.h"],
        })
        self.assertEqual(tree.problems(), [])

    def test_upward_includes_are_named(self):
        tree = Tree({
            "core/run_loop.cc": ["lib/ui/aterm/aterm.h"],
            "lib/ui/cmdline/options.cc": ["tclcmd/cmd_mem.h"],
            "system/amba_bus.cc": ["libloader/loader/elf.h"],
            "lib/util/list.cc": ["core/cpu.h"],
        })
        problems = tree.problems()
        self.assertEqual(len(problems), 4, problems)
        self.assertTrue(any("core/run_loop.cc:1: core includes lib/ui/aterm/aterm.h" in p
                            for p in problems))
        self.assertTrue(any("lib/ui/cmdline/options.cc" in p and "tclcmd" in p for p in problems))

    def test_includes_without_a_folder_are_found_as_the_compiler_finds_them(self):
        tree = Tree({
            "system/devices/uart.cc": ["uart.h"],
            "core/step.cc": ["../system/vorn3.h"],
            "core/run.cc": ["gone.h"],
        }, missing={"gone.h"})
        problems = tree.problems()
        self.assertEqual(len(problems), 2, problems)
        self.assertTrue(any("core/step.cc:1: core includes system/vorn3.h" in p
                            for p in problems), problems)
        self.assertTrue(any("core/run.cc:1: includes gone.h, which is no file" in p
                            for p in problems), problems)

    def test_code_outside_the_layers_is_refused(self):
        tree = Tree({
            "gui/window.cc": [],
            "core/x.cc": ["tests/common/helper.h"],
            "tests/core/any_test.cc": ["frontend/main.h"],  # tests use any layer
        })
        problems = tree.problems()
        self.assertEqual(len(problems), 2, problems)


class Links(unittest.TestCase):
    def test_downward_links_pass(self):
        self.assertEqual(graph_problems([
            "ziro_platform pthread dl",
            "ziro_core ziro_lib_util ziro_platform ziro_tcl",
            "ziro_system ziro_lib_ui_aterm ziro_regs ziro_core",
            "ziro_frontend ziro_tclcmd ziro_lib_ui_console ziro_system",
        ]), [])

    def test_upward_link_and_cycle_are_named(self):
        problems = graph_problems([
            "ziro_core ziro_system",
            "ziro_regs ziro_regs_registers",
            "ziro_regs_registers ziro_regs",
        ])
        self.assertTrue(any("ziro_core (core) links ziro_system" in p for p in problems), problems)
        self.assertTrue(any(p.startswith("library cycle:") for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
