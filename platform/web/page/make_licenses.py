#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the site's licenses.txt: the licence notices of the code from elsewhere that the page ships, each as
its package carries it.

  make_licenses.py OUT [--npm PACKAGE_DIR]... [--debian NAME=SOURCE_DIR]...

--npm: an npm package copied into the site (its package.json and its LICENSE file);
--debian: a Debian source package compiled into the page's modules (its debian/copyright).
"""
import argparse
import glob
import json
import os


def npm_notice(directory):
    with open(os.path.join(directory, "package.json"), encoding="utf-8") as file:
        package = json.load(file)
    texts = sorted(glob.glob(os.path.join(directory, "LICEN[CS]E*")))
    if not texts:
        raise SystemExit(f"{directory}: no LICENSE file to ship")
    with open(texts[0], encoding="utf-8") as file:
        text = file.read().strip()
    title = f"{package['name']} {package['version']} (npm), licence {package.get('license', 'not stated')}"
    return title, text


def debian_notice(name, directory):
    with open(os.path.join(directory, "debian", "copyright"), encoding="utf-8") as file:
        text = file.read().strip()
    version = "?"
    with open(os.path.join(directory, "debian", "changelog"), encoding="utf-8") as file:
        first = file.readline()
        if "(" in first:
            version = first.split("(")[1].split(")")[0]
    return f"{name} {version} (Debian source package), compiled into the page's modules", text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--npm", action="append", default=[])
    parser.add_argument("--debian", action="append", default=[])
    args = parser.parse_args()
    notices = [npm_notice(d) for d in args.npm]
    notices += [debian_notice(*item.split("=", 1)) for item in args.debian]
    parts = ["The canvas page itself is under the GNU General Public License, version 2 or later (COPYING.txt).\n"
             "It also ships the following code from elsewhere, under the licences below.\n"]
    for title, text in notices:
        parts.append(f"{'=' * 78}\n{title}\n{'=' * 78}\n\n{text}\n")
    with open(args.out, "w", encoding="utf-8") as out:
        out.write("\n".join(parts))


if __name__ == "__main__":
    main()
