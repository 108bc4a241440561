#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes the release notes the package and the software centre show from NEWS.md.

NEWS.md has one section per release, newest first, headed "## X.Y.Z (YYYY-MM-DD)", each of plain
paragraphs and "- " items (a line indented under an item continues it).

  news.py version NEWS.md                      the newest release's version
  news.py metainfo NEWS.md IN OUT              IN with its @CANVAS_RELEASES@ line replaced by <release>s
  news.py changelog NEWS.md OUT MAINTAINER     a Debian changelog
"""
import datetime
import re
import sys
import textwrap
from xml.sax.saxutils import escape, quoteattr

HEADING = re.compile(r"^## (\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)$")


def plain(text):
    """Markdown's code marks are left out: neither XML nor a changelog shows them."""
    return " ".join(text.replace("`", "").split())


def releases(path):
    """[(version, date, [("p" or "li", text), ...]), ...], newest first."""
    result = []
    block = None
    with open(path, encoding="utf-8") as news:
        for number, line in enumerate(news, 1):
            line = line.rstrip("\n")
            heading = HEADING.match(line)
            if heading:
                datetime.date.fromisoformat(heading.group(2))
                result.append((heading.group(1), heading.group(2), []))
                block = None
            elif line.startswith("## "):
                sys.exit(f"{path}:{number}: a release's heading is '## X.Y.Z (YYYY-MM-DD)'")
            elif not result:
                continue
            elif not line.strip():
                block = None
            elif line.startswith("- "):
                block = ["li", line[2:]]
                result[-1][2].append(block)
            elif block and (block[0] == "p" or line.startswith("  ")):
                block[1] += " " + line.strip()
            else:
                block = ["p", line]
                result[-1][2].append(block)
    if not result:
        sys.exit(f"{path}: no release section")
    return [(v, d, [(kind, plain(text)) for kind, text in blocks]) for v, d, blocks in result]


def metainfo(news, template, output):
    lines = ["  <releases>"]
    for version, date, blocks in releases(news):
        lines.append(f"    <release version={quoteattr(version)} date={quoteattr(date)}>")
        lines.append("      <description>")
        in_list = False
        for kind, text in blocks:
            if kind == "li" and not in_list:
                lines.append("        <ul>")
            elif kind == "p" and in_list:
                lines.append("        </ul>")
            in_list = kind == "li"
            indent = "          " if in_list else "        "
            lines.append(f"{indent}<{kind}>{escape(text)}</{kind}>")
        if in_list:
            lines.append("        </ul>")
        lines.append("      </description>")
        lines.append("    </release>")
    lines.append("  </releases>")
    with open(template, encoding="utf-8") as source:
        text = source.read()
    if text.count("@CANVAS_RELEASES@\n") != 1:
        sys.exit(f"{template}: no line '@CANVAS_RELEASES@'")
    text = re.sub(r"^ *@CANVAS_RELEASES@\n", "\n".join(lines) + "\n", text, flags=re.M)
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


def changelog(news, output, maintainer):
    entries = []
    for version, date, blocks in releases(news):
        entries.append(f"canvas ({version}) unstable; urgency=medium\n")
        for _, text in blocks:
            entries.append(textwrap.fill(text, 80, initial_indent="  * ", subsequent_indent="    ",
                                         break_on_hyphens=False, break_long_words=False))
        # Midnight UTC of the release's day: the same date in every build.
        when = datetime.datetime.fromisoformat(date).strftime("%a, %d %b %Y 00:00:00 +0000")
        entries.append(f"\n -- {maintainer}  {when}\n")
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(entries))


def main(argv):
    if len(argv) == 3 and argv[1] == "version":
        print(releases(argv[2])[0][0])
    elif len(argv) == 5 and argv[1] == "metainfo":
        metainfo(*argv[2:])
    elif len(argv) == 5 and argv[1] == "changelog":
        changelog(*argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
