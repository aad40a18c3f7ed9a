#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a document names only code that exists.

Every name written in backticks, every qualified name (ns::Name) and every
CamelCase name in the document's diagrams (fenced blocks) must occur as a
word in the code (src/, the tests' support code and the CMake files); every
path in backticks must exist (a bare file name: somewhere under src/). A
renamed or removed function then fails this check instead of leaving the
page wrong.
  doc_names.py DOC ROOT
"""
import os
import re
import sys

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\(.*\))?$")
QUALIFIED = re.compile(r"\b[a-z_][a-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*")
CAMEL = re.compile(r"\b[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*\b|\b[A-Z]{2,}[a-z][A-Za-z0-9]*\b")


def source_words(root):
    words = set()
    for top in ("src", "tests/support", "."):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            if top == ".":
                dirs.clear()  # the top CMakeLists.txt only
            for f in files:
                if not f.endswith((".cpp", ".h", "CMakeLists.txt")):
                    continue
                with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                    words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", fh.read()))
    return words


def names_in(doc):
    """(line number, name, kind) for each name the document gives."""
    out, fenced = [], False
    for n, line in enumerate(doc.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        for span in re.findall(r"`([^`]+)`", line):
            if "/" in span or re.search(r"\.(cpp|h|md|txt|py|sh)$", span):
                if " " not in span and not span.startswith(("<", "-")):
                    out.append((n, span, "path"))
            elif IDENT.match(span):
                out.append((n, span, "name"))
        for q in QUALIFIED.findall(line):
            out.append((n, q, "name"))
        if fenced:
            for c in CAMEL.findall(line):
                out.append((n, c, "name"))
    return out


def file_exists(root, name):
    if os.path.exists(os.path.join(root, name)):
        return True
    if "/" in name:
        return False
    return any(name in files for _, _, files in os.walk(os.path.join(root, "src")))


def main(doc_path, root):
    with open(doc_path, encoding="utf-8") as fh:
        doc = fh.read()
    words = source_words(root)
    missing = []
    for n, name, kind in names_in(doc):
        if kind == "path":
            if not file_exists(root, name):
                missing.append((n, name, "no such file"))
            continue
        bare = re.sub(r"\(.*\)$", "", name)
        parts = bare.split("::")
        if not all(p in words for p in parts):
            missing.append((n, name, "named nowhere in the code"))
    for n, name, why in missing:
        print(f"{doc_path}:{n}: {name}: {why}")
    return 1 if missing else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: doc_names.py DOC ROOT")
    sys.exit(main(sys.argv[1], sys.argv[2]))
