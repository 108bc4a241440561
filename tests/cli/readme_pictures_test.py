#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The README's example pictures are what the commands printed beside them write today: each
"canvas-render ... --png docs/NAME.png" command of the README is run with canvas-render as built, and its
PNG must be byte for byte the file kept in docs/; and every picture the README shows from docs/ has such a
command.
Usage: readme_pictures_test.py SOURCE_DIR CANVAS_RENDER
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

source, canvas_render = sys.argv[1:3]
readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
commands = re.findall(r"^canvas-render (.*--png docs/[\w.-]+\.png.*)$", readme, re.M)
shown = set(re.findall(r"!\[[^]]*\]\((docs/[\w.-]+\.png)\)", readme))
failures = []
made = set()
with tempfile.TemporaryDirectory() as work:
    for command in commands:
        args = shlex.split(command)
        target = args[args.index("--png") + 1]
        made.add(target)
        args[args.index("--png") + 1] = os.path.join(work, "picture.png")
        result = subprocess.run([canvas_render, *args], capture_output=True, text=True, timeout=120)
        kept = os.path.join(source, target)
        if result.returncode != 0:
            failures.append(f"canvas-render {command}: status {result.returncode}, {result.stderr.strip()}")
        elif not os.path.exists(kept):
            failures.append(f"{target} is not in the source tree")
        elif open(kept, "rb").read() != open(os.path.join(work, "picture.png"), "rb").read():
            failures.append(f"{target} is not what 'canvas-render {command}' writes today")
        else:
            print(f"ok   {target}")
for picture in sorted(shown - made):
    failures.append(f"the README shows {picture} without the command that makes it")
if not shown:
    failures.append("the README shows no example picture")
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
