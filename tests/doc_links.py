#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every relative link of the given Markdown pages names a file
that exists (relative to the page), so a page moved or renamed under docs/
fails here instead of leaving a dead link in the README.
  doc_links.py PAGE...
  doc_links.py --self-test
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r"\]\(([^)\s]+)\)")


def dead_links(page):
    """(line number, target) for each relative link of page that names no file."""
    out = []
    base = os.path.dirname(os.path.abspath(page))
    with open(page, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                    continue
                path = target.split("#", 1)[0]
                if not os.path.exists(os.path.join(base, path)):
                    out.append((n, target))
    return out


def self_test():
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "docs"))
        open(os.path.join(d, "docs", "here.md"), "w").close()
        page = os.path.join(d, "README.md")
        with open(page, "w") as fh:
            fh.write("[a](docs/here.md) [b](docs/gone.md) [c](https://x.org/y) [d](#top)\n"
                     "[e](docs/here.md#part)\n")
        got = dead_links(page)
        assert got == [(1, "docs/gone.md")], got
    print("doc_links self-test passed")


def main(argv):
    if argv[1:] == ["--self-test"]:
        self_test()
        return 0
    status = 0
    for page in argv[1:]:
        for n, target in dead_links(page):
            print(f"{page}:{n}: link to a file that does not exist: {target}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
